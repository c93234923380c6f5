# Windows PowerShell 5.1's behaviours that our scripts depend on and pwsh 7 changed, for running the
# script suites as the field runs them. Imported before the scripts under test (run-pester.ps1
# -Profile51), and by the child processes those suites start (Invoke-ConsoleHost51).
#
# - ConvertFrom-Json writes a JSON array as one object (pwsh 7 writes its elements), and keeps ISO
#   date strings as strings (pwsh 7 makes them dates). It takes no -Depth, -AsHashtable or
#   -NoEnumerate, as 5.1 has none.
# - ConvertFrom-Json reads a number with a fraction as a decimal, so it is written back as it was
#   read (1.50 stays 1.50; pwsh 7 reads a double and writes 1.5).
# - ConvertTo-Json lays JSON out as 5.1 does (see ConvertTo-Json below), and an array wrapped in a
#   PSObject (a command's output kept whole, as `return ,$list` gives) is written with the extra
#   Count member, {"value": [...], "Count": n}: 5.1's type data gives System.Array a Count alias
#   that its serializer writes out, and pwsh 7 dropped it.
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

# 5.1's layout: a container's members one a line, four spaces in from the column of its opening
# bracket, and its closing bracket under the opening one; an empty container keeps a blank line
# between its brackets; two spaces after a colon; and ' < > & written as \u0027 \u003c \u003e
# \u0026. Without -Depth, 5.1 also stops at two levels; callers here pass it.
function ConvertTo-Json {
    [CmdletBinding()]
    param([Parameter(Mandatory = $true, Position = 0, ValueFromPipeline = $true)][AllowNull()]$InputObject,
        [int]$Depth = 2, [switch]$Compress)
    begin { $items = New-Object System.Collections.Generic.List[object] }
    process { $items.Add($InputObject) }
    end {
        $value = $items[0]
        if ($items.Count -ne 1) { $value = $items.ToArray() }
        $json = Microsoft.PowerShell.Utility\ConvertTo-Json -InputObject $value -Depth $Depth -Compress
        $PSCmdlet.WriteObject((Format-Json51 $json $Compress))
    }
}

# Re-lays compact JSON in 5.1's form; a string's own characters are only escaped.
function Format-Json51([string]$Json, [bool]$Compress) {
    $out = New-Object System.Text.StringBuilder
    $openColumns = New-Object System.Collections.Generic.Stack[int]
    $lineStart = 0
    $inString = $false
    $newLine = [Environment]::NewLine
    $escapes = @{ "'" = '\u0027'; '<' = '\u003c'; '>' = '\u003e'; '&' = '\u0026' }
    for ($i = 0; $i -lt $Json.Length; $i++) {
        $c = $Json[$i]
        if ($inString) {
            if ($c -eq '\') { [void]$out.Append($c).Append($Json[++$i]); continue }
            if ($c -eq '"') { $inString = $false }
            $escape = $escapes[[string]$c]
            if ($escape) { [void]$out.Append($escape) } else { [void]$out.Append($c) }
            continue
        }
        if ($c -eq '"') { $inString = $true; [void]$out.Append($c); continue }
        if ($Compress) { [void]$out.Append($c); continue }
        if ($c -eq '{' -or $c -eq '[') {
            $column = $out.Length - $lineStart
            [void]$out.Append($c).Append($newLine)
            $next = $Json[$i + 1]
            if ($next -eq '}' -or $next -eq ']') {
                [void]$out.Append($newLine)
                $lineStart = $out.Length
                [void]$out.Append(' ' * $column).Append($next)
                $i++
                continue
            }
            $openColumns.Push($column)
            $lineStart = $out.Length
            [void]$out.Append(' ' * ($column + 4))
        } elseif ($c -eq '}' -or $c -eq ']') {
            [void]$out.Append($newLine)
            $lineStart = $out.Length
            [void]$out.Append(' ' * $openColumns.Pop()).Append($c)
        } elseif ($c -eq ',') {
            [void]$out.Append(',').Append($newLine)
            $lineStart = $out.Length
            [void]$out.Append(' ' * ($openColumns.Peek() + 4))
        } elseif ($c -eq ':') {
            [void]$out.Append(':  ')
        } else {
            [void]$out.Append($c)
        }
    }
    return $out.ToString()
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

[Newtonsoft.Json.JsonConvert]::DefaultSettings = [Func[Newtonsoft.Json.JsonSerializerSettings]] {
    $settings = New-Object Newtonsoft.Json.JsonSerializerSettings
    $settings.FloatParseHandling = [Newtonsoft.Json.FloatParseHandling]::Decimal
    $settings
}
Update-TypeData -TypeName System.Array -MemberType AliasProperty -MemberName Count -Value Length -Force
$ExecutionContext.SessionState.Module.OnRemove = {
    [Newtonsoft.Json.JsonConvert]::DefaultSettings = $null
    Remove-TypeData -TypeName System.Array
}

Export-ModuleMember -Function ConvertFrom-Json, ConvertTo-Json, Invoke-ConsoleHost51
