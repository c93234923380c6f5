# The model import into a Codex home whose catalog holds 500 models and whose config.toml is 1 MiB,
# against pwsh running an empty script: the start-up floor of any PowerShell run. Prints a ratio.
param([int]$Runs = 3)
$ErrorActionPreference = 'Stop'
$root = [System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '..'))
$pwsh = Join-Path $root '.deps/pwsh/pwsh'
$script = Join-Path $root 'src/packages/models.ps1'
$work = Join-Path ([System.IO.Path]::GetTempPath()) ('models-bench-' + [guid]::NewGuid().ToString('N'))
$seed = Join-Path $work 'seed'
[void][System.IO.Directory]::CreateDirectory($seed)
$utf8 = New-Object System.Text.UTF8Encoding($false)

# 500 user models in the full catalog shape, and a config.toml of 1 MiB of ordinary statements.
$template = (Get-Content -Raw (Join-Path $root 'src/packages/official-models.json') | ConvertFrom-Json).models[0]
$models = for ($i = 0; $i -lt 500; $i++) {
    $m = $template | ConvertTo-Json -Depth 10 | ConvertFrom-Json
    $m.slug = "user-model-$i"
    $m
}
[System.IO.File]::WriteAllText((Join-Path $seed 'user-models.json'), (ConvertTo-Json -InputObject @{ models = $models } -Depth 20), $utf8)
$config = New-Object System.Text.StringBuilder
[void]$config.Append("model = `"gpt-6.2-sol`" # the default`nmodel_catalog_json = 'user-models.json'`n")
for ($t = 0; $config.Length -lt 1048576; $t++) {
    [void]$config.Append("`n[projects.`"/home/me/work/project-$t`"]`ntrust_level = `"trusted`"`n")
    [void]$config.Append("notes = [ # kept`n  'first note of $t',`n  `"second # not a comment`",`n]`n")
    [void]$config.Append("description = `"`"`"`nA longer text for project $t, over`ntwo lines.`"`"`"`n")
}
[System.IO.File]::WriteAllText((Join-Path $seed 'config.toml'), $config.ToString(), $utf8)
$empty = Join-Path $work 'empty.ps1'
[System.IO.File]::WriteAllText($empty, '', $utf8)

function Measure-Median([scriptblock]$Run) {
    $times = for ($i = 0; $i -lt $Runs; $i++) { (Measure-Command $Run).TotalSeconds }
    return ($times | Sort-Object)[[int][math]::Floor($Runs / 2)]
}
$env:OS = 'Windows_NT'
$floor = Measure-Median { & $pwsh -NoProfile -NonInteractive -File $empty }
$n = 0
$import = Measure-Median {
    $home_ = Join-Path $work "home-$script:n"
    $script:n++
    Copy-Item -LiteralPath $seed -Destination $home_ -Recurse
    $out = & $pwsh -NoProfile -NonInteractive -File $script -CodexHomePath $home_ -KeepClientsOpen
    if ($LASTEXITCODE -ne 0) { throw "import failed: $out" }
}
Remove-Item -LiteralPath $work -Recurse -Force
'ratio model import (500 models, 1 MiB config.toml) / pwsh running an empty script = {0:N2}x (goal <= 3.0x; {1:N2} s vs {2:N2} s)' -f ($import / $floor), $import, $floor
