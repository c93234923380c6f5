# Runs the Pester suites of our PowerShell scripts with the pinned Pester from .deps/nuget and
# ends with the "N passed, N failed" line the test command sums up ("pester:", or "pester51:" with
# -Profile51: Windows PowerShell 5.1's behaviours of ps51-profile.psm1 loaded first, also for the
# child processes the suites start).
param([string]$Root = (Join-Path $PSScriptRoot '../..'), [switch]$Profile51)
$ErrorActionPreference = 'Stop'
Import-Module (Join-Path $Root '.deps/nuget/pester/6.2.0/tools/Pester.psd1')
$name = 'pester'
if ($Profile51) {
    $env:VELTRANO_PS51_PROFILE = [IO.Path]::GetFullPath((Join-Path $PSScriptRoot 'ps51-profile.psm1'))
    Import-Module $env:VELTRANO_PS51_PROFILE -Global
    $name = 'pester51'
}
$config = New-PesterConfiguration
$config.Run.Path = @(Join-Path $Root 'tests/scripts')
$config.Run.PassThru = $true
$config.Output.Verbosity = 'Normal'
$result = Invoke-Pester -Configuration $config
Write-Host ('{0}: {1} passed, {2} failed' -f $name, $result.PassedCount, ($result.FailedCount + $result.FailedBlocksCount + $result.FailedContainersCount))
if ($result.Result -ne 'Passed') { exit 1 }
