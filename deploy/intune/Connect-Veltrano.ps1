# Connects Codex (and, when asked, Claude Code) to Veltrano for the signed-in user: an Intune
# script or a Group Policy log-on script run in the user's context. The key comes from a file only
# this user (with SYSTEM and the Administrators) may read; it is handed to the program by path and
# never printed. Prints one line per client and exits with the first failing status of the
# program (1 failed, 3 key refused, 4 local file, 5 network), 2 when the key file is missing or
# others may read it, 0 when every client is connected.
#
#   powershell.exe -NoProfile -ExecutionPolicy Bypass -File Connect-Veltrano.ps1 `
#     -Program "$env:LOCALAPPDATA\Veltrano\veltrano-quick-connect.com" `
#     -KeyFile "$env:LOCALAPPDATA\Veltrano\key.txt" -Clients codex,claude-code
param(
    [string]$Program,
    [string]$KeyFile,
    [string[]]$Clients = @('codex')
)

# Who besides this user, SYSTEM and the Administrators may read the file.
function Get-OtherReaders([string]$Path) {
    $trusted = @([Security.Principal.WindowsIdentity]::GetCurrent().User.Value, 'S-1-5-18', 'S-1-5-32-544')
    $read = [Security.AccessControl.FileSystemRights]::ReadData
    $others = @()
    foreach ($rule in (Get-Acl -LiteralPath $Path).Access) {
        if ($rule.AccessControlType -ne 'Allow' -or ($rule.FileSystemRights -band $read) -eq 0) { continue }
        $sid = $rule.IdentityReference.Value
        try { $sid = $rule.IdentityReference.Translate([Security.Principal.SecurityIdentifier]).Value } catch { }
        if ($trusted -notcontains $sid) { $others += $rule.IdentityReference.Value }
    }
    return $others
}

# The program's answer to one connect, from its --json document. The program writes UTF-8 when its
# output is redirected; Windows PowerShell reads a program's output in the console's code page
# unless told otherwise.
function Invoke-VeltranoConnect([string]$Program, [string]$KeyFile, [string]$Client) {
    $encoding = [Console]::OutputEncoding
    try {
        [Console]::OutputEncoding = New-Object System.Text.UTF8Encoding($false)
        $text = & $Program connect $Client --key-file $KeyFile --json 2>$null
        $status = $LASTEXITCODE
    } finally {
        [Console]::OutputEncoding = $encoding
    }
    try {
        $answer = (($text -join "`n") | ConvertFrom-Json)
    } catch {
        $answer = [pscustomobject]@{ message = '接入助手没有给出可读的结果。'; changed = $false }
    }
    return [pscustomobject]@{ Status = $status; Message = [string]$answer.message; Changed = [bool]$answer.changed }
}

# The lines to print and the exit status.
function Connect-Veltrano([string]$Program, [string]$KeyFile, [string[]]$Clients) {
    $lines = New-Object System.Collections.Generic.List[string]
    $refused = { param($line) $lines.Add($line); [pscustomobject]@{ Status = 2; Lines = $lines.ToArray() } }
    if (-not $Program -or -not (Test-Path -LiteralPath $Program -PathType Leaf)) {
        return & $refused "找不到接入助手：$Program"
    }
    if (-not $KeyFile -or -not (Test-Path -LiteralPath $KeyFile -PathType Leaf)) {
        return & $refused "找不到密钥文件：$KeyFile"
    }
    $others = @(Get-OtherReaders $KeyFile)
    if ($others.Count -gt 0) {
        return & $refused ("密钥文件 $KeyFile 还能被其他用户读取（" + ($others -join '、') +
            '）；请只留给当前用户后重试。没有改动任何配置。')
    }
    $first = 0
    foreach ($client in $Clients) {
        $done = Invoke-VeltranoConnect $Program $KeyFile $client
        $state = if ($done.Status -ne 0) { "失败（退出状态 $($done.Status)）" } elseif ($done.Changed) { '已连接' } else { '已连接，没有改动' }
        $lines.Add(("{0}：{1}。{2}" -f $client, $state, ($done.Message -replace "`r?`n", ' ')))
        if ($done.Status -ne 0 -and $first -eq 0) { $first = $done.Status }
    }
    return [pscustomobject]@{ Status = $first; Lines = $lines.ToArray() }
}

# Dot-sourced (by the tests) the script only defines its functions.
if ($MyInvocation.InvocationName -ne '.') {
    $outcome = Connect-Veltrano $Program $KeyFile $Clients
    $outcome.Lines | ForEach-Object { Write-Output $_ }
    exit $outcome.Status
}
