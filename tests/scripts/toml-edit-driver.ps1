# Edits each listed TOML document as the model import script edits config.toml, twice: first
# inserting the two target keys, then replacing them. Writes N.1 and N.2 (or N.err with the
# script's message) into the output folder for the C++ side to check with a TOML reader.
param([string]$List, [string]$Out)
$ErrorActionPreference = 'Stop'
. ([System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../src/packages/models.ps1')))
$utf8 = New-Object System.Text.UTF8Encoding($false, $true)
$passes = @(
    @{ Path = 'C:\Users\测试\.codex\veltrano-models.json'; Efforts = @('low', 'high') },
    @{ Path = '/home/a "b"/catalog.json'; Efforts = @('max') })
$index = 0
foreach ($file in [System.IO.File]::ReadAllLines($List)) {
    $text = $utf8.GetString([System.IO.File]::ReadAllBytes($file))
    try {
        for ($pass = 0; $pass -lt 2; $pass++) {
            $text = Set-ModelConfig $text (Get-ConfigInfo $text) $passes[$pass].Path $passes[$pass].Efforts
            [System.IO.File]::WriteAllBytes((Join-Path $Out "$index.$($pass + 1)"), $utf8.GetBytes($text))
        }
    } catch {
        [System.IO.File]::WriteAllText((Join-Path $Out "$index.err"), $_.Exception.Message)
    }
    $index++
}
