# Windows PowerShell 5.1's behaviours that our scripts depend on and pwsh 7 changed, for running the
# script suites as the field runs them. Imported before the scripts under test (run-pester.ps1
# -Profile51), and by the child processes those suites start (Invoke-ConsoleHost51).
#
# - ConvertFrom-Json writes a JSON array as one object (pwsh 7 writes its elements), and keeps ISO
#   date strings as strings (pwsh 7 makes them dates). It takes no -Depth, -AsHashtable or
#   -NoEnumerate, as 5.1 has none.
# - The console host writes Write-Host's text, when output is redirected, through a writer fixed at
#   its start in the console's code page: 936 here, as on Chinese Windows.

function ConvertFrom-Json {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true, Position = 0, ValueFromPipeline = $true)][AllowEmptyString()][string]$InputObject)
    begin { $text = New-Object System.Text.StringBuilder }
    process { [void]$text.AppendLine($InputObject) }
    end {
        $value = Microsoft.PowerShell.Utility\ConvertFrom-Json -InputObject $text.ToString() -NoEnumerate -DateKind String
        $PSCmdlet.WriteObject($value, $false)
    }
}

# Runs `Script` as the 5.1 console host does with its output redirected: what it writes to the host
# (Write-Host, the information stream) leaves in code page 936; its output passes on unchanged.
function Invoke-ConsoleHost51 {
    param([Parameter(Mandatory = $true)][scriptblock]$Script)
    [System.Text.Encoding]::RegisterProvider([System.Text.CodePagesEncodingProvider]::Instance)
    $console = New-Object System.IO.StreamWriter([Console]::OpenStandardOutput(), [System.Text.Encoding]::GetEncoding(936))
    $console.AutoFlush = $true
    & $Script 6>&1 | ForEach-Object {
        if ($_ -is [System.Management.Automation.InformationRecord]) { $console.WriteLine([string]$_) } else { $_ }
    }
}

Export-ModuleMember -Function ConvertFrom-Json, Invoke-ConsoleHost51
