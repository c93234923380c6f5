# The Intune and Group Policy script, run against the server program and the stand-in: a private
# key file connects once and then changes nothing, a key file others may read is refused before
# anything runs, and a refused key passes the program's status and sentence on. Who may read the
# file is Windows' ACL, so only Get-OtherReaders is replaced.

BeforeAll {
    $Root = [IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../..'))
    . (Join-Path $Root 'deploy/intune/Connect-Veltrano.ps1')
    $script:Program = Join-Path $Root 'build/veltrano-quick-connect-server'
    $script:Work = Join-Path ([IO.Path]::GetTempPath()) ('intune-test-' + [guid]::NewGuid().ToString('N'))
    [void][IO.Directory]::CreateDirectory($script:Work)
    $script:Readers = @()
    function Get-OtherReaders([string]$Path) { return $script:Readers }

    # The program is built for the stand-in on 127.0.0.1:18417, which another run of the suites
    # beside this one wants too: the runs take turns, each holding a lock file until AfterAll.
    $lock = Join-Path ([IO.Path]::GetTempPath()) 'veltrano-standin-18417.lock'
    $clock = [Diagnostics.Stopwatch]::StartNew()
    while (-not $script:Turn) {
        try { $script:Turn = [IO.File]::Open($lock, 'OpenOrCreate', 'ReadWrite', 'None') }
        catch [System.IO.IOException] {
            if ($clock.Elapsed.TotalSeconds -gt 300) { throw }
            Start-Sleep -Milliseconds 200
        }
    }
    $log = Join-Path $script:Work 'standin.log'
    $script:Standin = Start-Process -FilePath (Join-Path $Root 'build/veltrano-standin') `
        -ArgumentList @('--port', '18417') -RedirectStandardOutput $log -PassThru
    $clock = [Diagnostics.Stopwatch]::StartNew()
    while (-not ((Test-Path $log) -and (Get-Content $log -Raw) -match 'listening') -and $clock.Elapsed.TotalSeconds -lt 10) {
        Start-Sleep -Milliseconds 100
    }
    $script:SavedHome = $env:HOME
    function New-Home {
        $script:UserHome = Join-Path $script:Work ([guid]::NewGuid().ToString('N'))
        [void][IO.Directory]::CreateDirectory($script:UserHome)
        $env:HOME = $script:UserHome
        return $script:UserHome
    }
    function New-KeyFile([string]$Key) {
        $path = Join-Path $script:UserHome 'key.txt'
        [IO.File]::WriteAllText($path, $Key + "`n")
        return $path
    }
}

AfterAll {
    $env:HOME = $script:SavedHome
    if ($script:Standin) {
        Stop-Process -Id $script:Standin.Id -ErrorAction SilentlyContinue
        $script:Standin.WaitForExit(10000) | Out-Null
    }
    if ($script:Turn) { $script:Turn.Dispose() }
    Remove-Item -LiteralPath $script:Work -Recurse -Force -ErrorAction SilentlyContinue
}

Describe 'Connect-Veltrano' {
    BeforeEach { $script:Readers = @(); [void](New-Home) }

    It 'connects Codex, then a second run changes nothing' {
        $key = New-KeyFile 'sk-veltrano-gpt-demo'
        $first = Connect-Veltrano $script:Program $key @('codex')
        $first.Status | Should -Be 0
        $first.Lines[0] | Should -Match '^codex：已连接。已连接 Veltrano'
        Test-Path (Join-Path $script:UserHome '.codex/config.toml') | Should -BeTrue

        $second = Connect-Veltrano $script:Program $key @('codex')
        $second.Status | Should -Be 0
        $second.Lines[0] | Should -Match '^codex：已连接，没有改动。'
        ($first.Lines + $second.Lines) -join "`n" | Should -Not -Match 'sk-veltrano'
    }

    It 'refuses a key file others may read, before anything runs' {
        $key = New-KeyFile 'sk-veltrano-gpt-demo'
        $script:Readers = @('BUILTIN\Users')
        $outcome = Connect-Veltrano $script:Program $key @('codex')
        $outcome.Status | Should -Be 2
        $outcome.Lines[0] | Should -Match '还能被其他用户读取（BUILTIN\\Users）'
        Test-Path (Join-Path $script:UserHome '.codex') | Should -BeFalse
    }

    It 'passes a refused key on with the program''s status and sentence' {
        $key = New-KeyFile 'sk-veltrano-disabled-demo'
        $outcome = Connect-Veltrano $script:Program $key @('codex', 'claude-code')
        $outcome.Status | Should -Be 3
        $outcome.Lines[0] | Should -Match '^codex：失败（退出状态 3）。'
        $outcome.Lines.Count | Should -Be 2
        Test-Path (Join-Path $script:UserHome '.codex/config.toml') | Should -BeFalse
    }

    It 'names a missing key file' {
        $outcome = Connect-Veltrano $script:Program (Join-Path $script:UserHome 'none.txt') @('codex')
        $outcome.Status | Should -Be 2
        $outcome.Lines[0] | Should -Match '^找不到密钥文件'
    }
}
