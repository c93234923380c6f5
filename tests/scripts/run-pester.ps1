# Runs the Pester suites of our PowerShell scripts with the pinned Pester from .deps/nuget and
# ends with the "N passed, N failed" line the test command sums up.
param([string]$Root = (Join-Path $PSScriptRoot '../..'))
$ErrorActionPreference = 'Stop'
Import-Module (Join-Path $Root '.deps/nuget/pester/6.2.0/tools/Pester.psd1')
$config = New-PesterConfiguration
$config.Run.Path = @(Join-Path $Root 'tests/scripts')
$config.Run.PassThru = $true
$config.Output.Verbosity = 'Normal'
$result = Invoke-Pester -Configuration $config
Write-Host ('pester: {0} passed, {1} failed' -f $result.PassedCount, ($result.FailedCount + $result.FailedBlocksCount + $result.FailedContainersCount))
if ($result.Result -ne 'Passed') { exit 1 }
