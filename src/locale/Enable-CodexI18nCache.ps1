#Requires -Version 5.1
# Runs the Codex language cache script beside it and tells the assistant the outcome in one marker
# line: VELTRANO_LOCALE_FOUND or _READY on success, VELTRANO_LOCALE_ and the phase on failure.
[CmdletBinding()]
param([switch]$BootstrapMissing, [switch]$CheckOnly)

Set-StrictMode -Version Latest
$ErrorActionPreference = 'Stop'
if (-not $BootstrapMissing -and -not $CheckOnly) { throw 'Use -BootstrapMissing or -CheckOnly.' }

$core = Join-Path $PSScriptRoot 'Enable-CodexI18nCurrentCache.ps1'
try {
    & $core -TimeoutSeconds 120 -CheckOnly:$CheckOnly *> $null
} catch {
    $phase = [string]$_.Exception.Data['VeltranoLocaleStatus']
    if (@('BUSY', 'START_FAILED', 'RENDERER_FAILED', 'CACHE_FAILED', 'RESTART_FAILED') -contains $phase) {
        [Console]::Out.WriteLine('VELTRANO_LOCALE_' + $phase)
    }
    throw
}
if ($CheckOnly) { [Console]::Out.WriteLine('VELTRANO_LOCALE_FOUND') } else { [Console]::Out.WriteLine('VELTRANO_LOCALE_READY') }
