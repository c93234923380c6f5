# The model import script, loaded for its functions and run whole, on temporary Codex homes.
# pwsh stands in for Windows PowerShell here, so OS is set to what Windows sets.

BeforeAll {
    $ScriptPath = [System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../src/packages/models.ps1'))
    . $ScriptPath
    $env:OS = 'Windows_NT'
    $Pwsh = [System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../.deps/pwsh/pwsh'))
    $Utf8 = New-Object System.Text.UTF8Encoding($false)
    $DomesticSlugs = @($DomesticCatalog.models | ForEach-Object { $_.slug })
    $SnapshotSlugs = @($BundledOfficialCatalog.models | ForEach-Object { $_.slug } | Where-Object { $_ -ne 'gpt-5.5' })

    function New-CodexHome {
        $path = Join-Path ([System.IO.Path]::GetTempPath()) ('models-test-' + [guid]::NewGuid().ToString('N'))
        [void][System.IO.Directory]::CreateDirectory($path)
        return $path
    }
    function Write-Text([string]$Path, [string]$Text) { [System.IO.File]::WriteAllText($Path, $Text, $Utf8) }
    function Read-Text([string]$Path) { return [System.IO.File]::ReadAllText($Path) }
    function Read-Catalog([string]$Dir) { return (Read-Text (Join-Path $Dir 'veltrano-models.json') | ConvertFrom-Json) }
    function Get-CatalogSlugs([string]$Dir) { return @((Read-Catalog $Dir).models | ForEach-Object { $_.slug }) }
    function Get-Leftovers([string]$Dir, [string]$Kind) {
        return @(Get-ChildItem -LiteralPath $Dir -Force | Where-Object { $_.Name -like "*.$Kind.*" })
    }
    # A model entry in the catalog shape, as a user or Codex would have it.
    function New-Model([string]$Slug, [string]$Name = $Slug) {
        return [pscustomobject]@{ slug = $Slug; display_name = $Name; visibility = 'list'; supported_reasoning_levels = @() }
    }
    function Write-Json([string]$Path, $Value) { Write-Text $Path (ConvertTo-Json -InputObject $Value -Depth 20) }

    # Runs the script's entry in this process: its lines, and the final error's text or $null.
    function Invoke-Models {
        param([string]$CodexHome, [switch]$Uninstall, [string]$CatalogFile = '', [switch]$CloseClients)
        $CodexHomePath = $CodexHome
        $KeepClientsOpen = -not $CloseClients
        $lines = New-Object System.Collections.Generic.List[string]
        $failure = $null
        try {
            Invoke-ModelScript 6>&1 | ForEach-Object { foreach ($l in ("$_" -split "`n")) { $lines.Add($l) } }
        } catch {
            $failure = $_.Exception.Message
        }
        return @{ Lines = $lines; Failure = $failure }
    }

    # Runs the script whole as the assistant does: a child process whose output is redirected and
    # read as UTF-8. Under the 5.1 profile the child's host writes Write-Host's text in code page 936,
    # as Windows PowerShell's console host does on Chinese Windows.
    function Invoke-ScriptProcess([string]$CodexHome) {
        if ($env:VELTRANO_PS51_PROFILE) {
            $command = "Import-Module '" + $env:VELTRANO_PS51_PROFILE + "'; Invoke-ConsoleHost51 { & '" +
                $ScriptPath + "' -CodexHomePath '" + $CodexHome + "' -KeepClientsOpen }"
            return & $Pwsh -NoProfile -NonInteractive -Command $command 2>$null
        }
        return & $Pwsh -NoProfile -NonInteractive -File $ScriptPath -CodexHomePath $CodexHome -KeepClientsOpen 2>$null
    }

    # A mutable copy of the built-in catalogs, in the online catalog file's form.
    function New-CatalogFile {
        return [pscustomobject]@{
            schema = 1; version = '1.0.3'; official_version = $BundledOfficialVersion
            domestic = ($DomesticCatalog | ConvertTo-Json -Depth 20 | ConvertFrom-Json)
            official = ($BundledOfficialCatalog | ConvertTo-Json -Depth 20 | ConvertFrom-Json)
        }
    }
}

Describe 'Import and uninstall' {
    BeforeEach { $dir = New-CodexHome }
    AfterEach { Remove-Item -LiteralPath $dir -Recurse -Force }

    It 'imports into an empty Codex home: snapshot then domestic models, ownership record, config' {
        $run = Invoke-Models $dir
        $run.Failure | Should -BeNullOrEmpty
        $run.Lines | Should -Be @(
            '已导入 10 个国产模型，原 GPT 和其他模型已保留。',
            '未读到本机模型缓存，GPT 列表来自脚本内置快照；后续新增 GPT，请使用更新后的脚本重新导入。',
            '重新打开 App，新建任务后选择模型；API Key 分组由你在中转站切换。')
        Get-CatalogSlugs $dir | Should -Be (@($SnapshotSlugs) + @($DomesticSlugs))
        (Read-Text (Join-Path $dir 'veltrano-models.managed.json') | ConvertFrom-Json) | Should -Be $DomesticSlugs
        $catalogPath = Join-Path $dir 'veltrano-models.json'
        Read-Text (Join-Path $dir 'config.toml') | Should -BeExactly ("model_catalog_json = `"$catalogPath`"`n`n[desktop]`n" +
            "enabled-reasoning-efforts = [`"none`",`"low`",`"medium`",`"high`",`"xhigh`",`"ultra`",`"max`"]`n")
        Get-Leftovers $dir 'bak' | Should -BeNullOrEmpty
        Get-Leftovers $dir 'tmp' | Should -BeNullOrEmpty
    }

    It 'imports again with equal content, leaving one backup of each file' {
        [void](Invoke-Models $dir)
        $before = @('veltrano-models.json', 'veltrano-models.managed.json', 'config.toml') | ForEach-Object { Read-Text (Join-Path $dir $_) }
        (Invoke-Models $dir).Failure | Should -BeNullOrEmpty
        $after = @('veltrano-models.json', 'veltrano-models.managed.json', 'config.toml') | ForEach-Object { Read-Text (Join-Path $dir $_) }
        $after | Should -Be $before
        $backups = Get-Leftovers $dir 'bak'
        $backups.Count | Should -Be 3
        $backups[0].Name | Should -Match '\.bak\.[0-9]{14}\.[0-9a-f]{32}$'
    }

    It 'keeps the user catalog: its own models in place, its other members, retired models dropped' {
        $user = [pscustomobject]@{ note = 'mine'; models = @(
                (New-Model 'my-first'), (New-Model 'deepseek-flash'), (New-Model 'gpt-6.2-sol' 'Old name'),
                (New-Model 'kimi-k3' 'stale'), (New-Model 'my-last')) }
        Write-Json (Join-Path $dir 'mine.json') $user
        Write-Text (Join-Path $dir 'config.toml') "model = `"x`" # keep me`nmodel_catalog_json = 'mine.json'`n[profiles.a]`nmodel = `"y`"`n"
        Write-Json (Join-Path $dir 'veltrano-models.managed.json') @('gpt-6.2-sol', 'kimi-k3', 'my-last-import')
        (Invoke-Models $dir).Failure | Should -BeNullOrEmpty
        $catalog = Read-Catalog $dir
        $catalog.note | Should -Be 'mine'
        $slugs = @($catalog.models | ForEach-Object { $_.slug })
        $slugs[0..2] | Should -Be @('my-first', 'gpt-6.2-sol', 'my-last')
        $catalog.models[1].display_name | Should -Be 'Old name'
        $slugs | Should -Not -Contain 'deepseek-flash'
        $slugs[3..($slugs.Count - 1)] | Should -Be (@($SnapshotSlugs | Where-Object { $_ -ne 'gpt-6.2-sol' }) + @($DomesticSlugs))
        $catalogPath = Join-Path $dir 'veltrano-models.json'
        Read-Text (Join-Path $dir 'config.toml') | Should -BeExactly ("model = `"x`" # keep me`nmodel_catalog_json = `"$catalogPath`"`n" +
            "[profiles.a]`nmodel = `"y`"`n`n[desktop]`nenabled-reasoning-efforts = [`"none`",`"low`",`"medium`",`"high`",`"xhigh`",`"ultra`",`"max`"]`n")
    }

    It 'takes the Codex cache <name>' -TestCases @(
        @{ name = 'not older than the snapshot: its entries replace the snapshot''s'; version = '0.171.0-alpha'; replaced = $true },
        @{ name = 'older than the snapshot: it only adds models'; version = '0.169.9'; replaced = $false },
        @{ name = 'without a version: as not older'; version = $null; replaced = $true }
    ) {
        $cache = [pscustomobject]@{ client_version = $version; models = @((New-Model 'gpt-6.2-sol' 'From cache'), (New-Model 'gpt-7-new'), (New-Model 'gpt-5.5')) }
        Write-Json (Join-Path $dir 'models_cache.json') $cache
        $run = Invoke-Models $dir
        $run.Lines | Should -Not -Contain '未读到本机模型缓存，GPT 列表来自脚本内置快照；后续新增 GPT，请使用更新后的脚本重新导入。'
        $catalog = Read-Catalog $dir
        $slugs = @($catalog.models | ForEach-Object { $_.slug })
        $slugs | Should -Be (@($SnapshotSlugs) + @('gpt-7-new') + @($DomesticSlugs))
        $expected = if ($replaced) { 'From cache' } else { 'GPT-6.2 Sol' }
        $catalog.models[0].display_name | Should -Be $expected
    }

    It 'merges the desktop effort list already in config.toml' {
        Write-Text (Join-Path $dir 'config.toml') "[desktop]`nenabled-reasoning-efforts = [ # mine`n  'custom',`n  `"high`", # keep`n]`ntheme = 'dark'`n"
        (Invoke-Models $dir).Failure | Should -BeNullOrEmpty
        $text = Read-Text (Join-Path $dir 'config.toml')
        $text | Should -Match "(?m)^model_catalog_json = .*`n`n?\[desktop\]`nenabled-reasoning-efforts = \[`"none`",`"low`",`"medium`",`"high`",`"xhigh`",`"max`",`"custom`"\]`ntheme = 'dark'`n$"
    }

    It 'keeps a byte-order mark and CRLF line ends, and writes new files without a mark' {
        [System.IO.File]::WriteAllBytes((Join-Path $dir 'config.toml'), [byte[]](0xEF, 0xBB, 0xBF) + $Utf8.GetBytes("model = `"x`"`r`n[tui]`r`n"))
        (Invoke-Models $dir).Failure | Should -BeNullOrEmpty
        $bytes = [System.IO.File]::ReadAllBytes((Join-Path $dir 'config.toml'))
        $bytes[0..2] | Should -Be @(0xEF, 0xBB, 0xBF)
        $text = $Utf8.GetString($bytes, 3, $bytes.Length - 3)
        ($text -replace "`r`n", '') | Should -Not -Match "`n"
        $text | Should -Match "^model = `"x`"`r`nmodel_catalog_json = .*`r`n\[tui\]`r`n`r`n\[desktop\]`r`n"
        [System.IO.File]::ReadAllBytes((Join-Path $dir 'veltrano-models.json'))[0] | Should -Be ([byte][char]'{')
    }

    It 'imports an online catalog file in place of the built-in data' {
        $file = New-CatalogFile
        $file.domestic.models = @($file.domestic.models[0..1])
        $file.domestic.models[1].slug = 'gpt-6.2-sol'
        $path = Join-Path $dir 'catalog.json'
        Write-Json $path $file
        $run = Invoke-Models $dir -CatalogFile $path
        $run.Failure | Should -BeNullOrEmpty
        $run.Lines[0] | Should -Be '已导入 2 个国产模型，原 GPT 和其他模型已保留。'
        $slugs = Get-CatalogSlugs $dir
        $slugs | Should -Be (@($SnapshotSlugs | Where-Object { $_ -ne 'gpt-6.2-sol' }) + @('deepseek-v4.1-flash-1017', 'gpt-6.2-sol'))
    }

    It 'uninstalls what it imported and keeps everything else' {
        Write-Json (Join-Path $dir 'mine.json') ([pscustomobject]@{ models = @((New-Model 'my-model')) })
        Write-Text (Join-Path $dir 'config.toml') "model_catalog_json = 'mine.json'`n"
        [void](Invoke-Models $dir)
        $config = Read-Text (Join-Path $dir 'config.toml')
        $run = Invoke-Models $dir -Uninstall
        $run.Failure | Should -BeNullOrEmpty
        $run.Lines | Should -Be @('已移除本工具导入的国产模型，原 GPT 和其他模型已保留。', '重新打开 App，新建任务后选择模型。')
        Get-CatalogSlugs $dir | Should -Be (@('my-model') + @($SnapshotSlugs))
        Read-Text (Join-Path $dir 'veltrano-models.managed.json') | Should -BeExactly "[]`n"
        Read-Text (Join-Path $dir 'config.toml') | Should -BeExactly $config
        (Invoke-Models $dir -Uninstall).Lines | Should -Be @('没有需要移除的国产模型，软件未关闭。')
    }

    It 'uninstalls from a catalog config.toml no longer uses' {
        [void](Invoke-Models $dir)
        Write-Text (Join-Path $dir 'config.toml') "model_catalog_json = 'elsewhere.json'`n"
        (Invoke-Models $dir -Uninstall).Lines | Should -Be @('已清理原导入目录；软件未关闭。')
        Get-CatalogSlugs $dir | Should -Be $SnapshotSlugs
    }

    It 'closes the clients and reports them when run by hand' {
        Mock Close-CodexClients { @{ Kinds = @('codex'); Left = $false } }
        $run = Invoke-Models $dir -CloseClients
        $run.Lines[0] | Should -Be '成功导入后会自动关闭 ChatGPT/Codex，运行中的任务会中断。'
        $run.Lines | Should -Contain '已自动关闭 Codex，请重新打开并新建对话测试，如有问题请联系网站客服。'
        Should -Invoke Close-CodexClients -Times 1 -Exactly
    }
}

Describe 'Refusals and the failure report' {
    BeforeEach { $dir = New-CodexHome }
    AfterEach { Remove-Item -LiteralPath $dir -Recurse -Force }

    # Each case prepares the Codex home; the run must fail at the step with the reason, and no
    # file of the home may change.
    It 'refuses <name>' -TestCases @(
        @{ name = 'an unclosed bracket'; step = '解析 Codex 配置'; reason = 'TOML 括号未闭合。 第 4 行，第 1 列。'
            config = "a = 1`n`nb = [1,`n" },
        @{ name = 'a target key twice'; step = '解析 Codex 配置'; reason = '目标 TOML 字段重复。'
            config = "model_catalog_json = 'a'`nmodel_catalog_json = 'b'`n" },
        @{ name = 'an empty value'; step = '解析 Codex 配置'; reason = 'TOML 字段 model_catalog_json 缺少值。'
            config = "model_catalog_json =   # nothing`n" },
        @{ name = 'an inline-table desktop'; step = '解析 Codex 配置'; reason = 'desktop 使用内联表；请改为 [desktop] 配置段后导入。'
            config = "desktop = { theme = 'dark' }`n" },
        @{ name = 'a profile with its own catalog'; step = '解析 Codex 配置'; reason = 'profile 中另有 model_catalog_json；请先统一目录配置再导入。'
            config = "[profiles.work]`nmodel_catalog_json = 'x.json'`n" },
        @{ name = 'a catalog path that is a table'; step = '解析原模型目录路径'; reason = '模型目录、默认模型等目标字段须使用单行 TOML 字符串。'
            config = "model_catalog_json = { path = 'x' }`n" },
        @{ name = 'an effort list holding a number'; step = '解析 Codex 配置'; reason = '桌面推理档位必须是字符串数组。'
            config = "[desktop]`nenabled-reasoning-efforts = ['low', 2]`n" },
        @{ name = 'invalid UTF-8'; step = '读取 Codex 配置'; reason = '文件包含无效的 UTF-8 字节。（DecoderFallbackException）'
            bytes = [byte[]](0x61, 0x3D, 0x22, 0xC3, 0x28, 0x22, 0x0A) },
        @{ name = 'a catalog that is not JSON'; step = '解析原模型目录'; reason = '内容不是有效的 JSON。'
            config = "model_catalog_json = 'mine.json'`n"; catalog = '{ "models": [' },
        @{ name = 'a catalog with an empty slug'; step = '校验并合并模型元数据'; reason = '模型目录中有空 ID 或重复 ID。'
            config = "model_catalog_json = 'mine.json'`n"; catalog = '{ "models": [ { "slug": "" } ] }' },
        @{ name = 'a catalog with a repeated slug'; step = '校验并合并模型元数据'; reason = '模型目录中有空 ID 或重复 ID。'
            config = "model_catalog_json = 'mine.json'`n"; catalog = '{ "models": [ { "slug": "a" }, { "slug": "a" } ] }' },
        @{ name = 'a catalog that is a symbolic link'; step = '读取原模型目录'; reason = '目标文件不是普通文件，停止导入。'
            config = "model_catalog_json = 'mine.json'`n"; link = $true }
    ) {
        $configPath = Join-Path $dir 'config.toml'
        if ($bytes) { [System.IO.File]::WriteAllBytes($configPath, $bytes) } else { Write-Text $configPath $config }
        if ($catalog) { Write-Text (Join-Path $dir 'mine.json') $catalog }
        if ($link) {
            Write-Text (Join-Path $dir 'real.json') '{ "models": [ { "slug": "a" } ] }'
            [void](New-Item -ItemType SymbolicLink -Path (Join-Path $dir 'mine.json') -Target (Join-Path $dir 'real.json'))
        }
        $before = @(Get-ChildItem -LiteralPath $dir -Force | ForEach-Object { $_.Name + ':' + (Get-FileHash -LiteralPath $_.FullName).Hash })
        $run = Invoke-Models $dir
        $run.Failure | Should -Be '国产模型导入未完成，软件未关闭。'
        $run.Lines | Should -Contain '导入失败'
        $run.Lines | Should -Contain ('失败步骤：' + $step)
        $run.Lines | Should -Contain ('原因：' + $reason)
        @(Get-ChildItem -LiteralPath $dir -Force | ForEach-Object { $_.Name + ':' + (Get-FileHash -LiteralPath $_.FullName).Hash }) | Should -Be $before
    }

    It 'refuses an online catalog file <name>' -TestCases @(
        @{ name = 'of another schema'; reason = '新版模型目录格式不兼容。'; edit = { param($f) $f.schema = 2 } },
        @{ name = 'with a bad official version'; reason = '新版模型目录格式不兼容。'; edit = { param($f) $f.official_version = 'v1.2' } },
        @{ name = 'whose models lack Codex members'; reason = '模型目录缺少 Codex 必需元数据。'; edit = { param($f) $f.domestic.models[0].PSObject.Properties.Remove('shell_type') } },
        @{ name = 'whose models lack instructions'; reason = '模型目录缺少模型指令。'
            edit = { param($f) $m = $f.official.models[0]; $m.PSObject.Properties.Remove('base_instructions'); $m.model_messages.PSObject.Properties.Remove('instructions_template') } },
        @{ name = 'given with -Uninstall'; reason = '卸载不接受外部模型目录。'; edit = { param($f) }; uninstall = $true }
    ) {
        $file = New-CatalogFile
        & $edit $file
        $path = Join-Path $dir 'catalog.json'
        Write-Json $path $file
        $run = Invoke-Models $dir -CatalogFile $path -Uninstall:([bool]$uninstall)
        $run.Lines | Should -Contain ('原因：' + $reason)
        @(Get-ChildItem -LiteralPath $dir).Count | Should -Be 1
    }

    It 'stops when config.toml changes during the run (<name>), keeping the backups made so far' -TestCases @(
        @{ name = 'a value'; changed = "model = 'b'`n" },
        # Equal to the old text for a comparison by culture, which passes over U+200B.
        @{ name = 'a zero-width space'; changed = "model = 'a'" + [char]0x200B + "`n" }
    ) {
        Write-Text (Join-Path $dir 'config.toml') "model = 'a'`n"
        $script:changed = $changed
        Mock Write-StagedText {
            $encoding = New-Object System.Text.UTF8Encoding($false)
            [System.IO.File]::WriteAllBytes($Path, $encoding.GetBytes($Text))
            if ($Path -like '*config.toml.tmp.*') { [System.IO.File]::WriteAllText((Join-Path (Split-Path $Path) 'config.toml'), $script:changed) }
        }
        $run = Invoke-Models $dir
        $run.Lines | Should -Contain '失败步骤：写入并校验导入结果'
        $run.Lines | Should -Contain ('文件或命令：' + (Join-Path $dir 'config.toml'))
        $run.Lines | Should -Contain '原因：配置在导入过程中被修改，请重新运行。'
        Read-Text (Join-Path $dir 'config.toml') | Should -BeExactly $changed
        Test-Path (Join-Path $dir 'veltrano-models.json') | Should -BeFalse
        Get-Leftovers $dir 'tmp' | Should -BeNullOrEmpty
    }

    It 'keeps earlier files replaced, with their backups, when a later commit fails' {
        [void](Invoke-Models $dir)
        Write-Text (Join-Path $dir 'veltrano-models.managed.json') '["my-old-import"]'
        $config = Read-Text (Join-Path $dir 'config.toml')
        Mock Move-ModelFile {
            if ($Path -like '*config.toml') { throw (New-Object System.UnauthorizedAccessException('locked')) }
            [System.IO.File]::Replace($Staged, $Path, [NullString]::Value)
        }
        $run = Invoke-Models $dir
        $run.Lines | Should -Contain '失败步骤：提交导入文件'
        $run.Lines | Should -Contain ('文件或命令：' + (Join-Path $dir 'config.toml'))
        $run.Lines | Should -Contain '原因：权限不足，无法访问目标文件。（UnauthorizedAccessException）'
        Read-Text (Join-Path $dir 'config.toml') | Should -BeExactly $config
        Read-Text (Join-Path $dir 'veltrano-models.managed.json') | Should -Not -Match 'my-old-import'
        $backup = Get-Leftovers $dir 'bak' | Where-Object { $_.Name -like 'veltrano-models.managed.json.bak.*' }
        Read-Text $backup.FullName | Should -BeExactly '["my-old-import"]'
        Get-Leftovers $dir 'tmp' | Should -BeNullOrEmpty
    }

    It 'refuses to uninstall when nothing but its own models would remain' {
        $catalog = [pscustomobject]@{ models = @($DomesticCatalog.models[0..1]) }
        Write-Json (Join-Path $dir 'veltrano-models.json') $catalog
        $before = Read-Text (Join-Path $dir 'veltrano-models.json')
        $run = Invoke-Models $dir -Uninstall
        $run.Failure | Should -Be '国产模型卸载未完成，软件未关闭。'
        $run.Lines[0..1] | Should -Be @('卸载失败', '失败步骤：校验卸载后的模型目录')
        Read-Text (Join-Path $dir 'veltrano-models.json') | Should -BeExactly $before
    }

    It 'names the reason of <name>' -TestCases @(
        @{ name = 'a user text'; make = { New-ModelImportError 'x 错误' }; reason = 'x 错误' },
        @{ name = 'a missing file'; make = { New-Object System.IO.FileNotFoundException('gone') }; reason = '文件不存在。（FileNotFoundException）' },
        @{ name = 'a missing folder'; make = { New-Object System.IO.DirectoryNotFoundException('gone') }; reason = '文件目录不存在。（DirectoryNotFoundException）' },
        @{ name = 'a long path'; make = { New-Object System.IO.PathTooLongException('long') }; reason = '文件路径过长。（PathTooLongException）' },
        @{ name = 'an I/O failure inside another'; make = { New-Object System.InvalidOperationException('outer', (New-Object System.IO.IOException('disk'))) }
            reason = '文件系统读写失败。（IOException）' },
        @{ name = 'anything else'; make = { New-Object System.FormatException('bad') }; reason = '文件格式或系统操作失败。（FormatException）' }
    ) {
        $report = Format-ModelImportError (& $make)
        # A missing file also notes its Windows error code on a fourth line.
        ($report -split "`n")[0..2] | Should -Be @('导入失败', '失败步骤：初始化模型导入', ('原因：' + $reason))
    }

    It 'prints the target, the backend exit status and the Windows error code when known' {
        $e = New-Object System.IO.IOException('denied', [int]0x80070020)
        $e.Data['ModelImportStep'] = '提交导入文件'
        $e.Data['ModelImportTarget'] = 'C:\x\config.toml'
        $e.Data['ModelImportExitStatus'] = 3
        (Format-ModelImportError $e -Uninstall) -split "`n" | Should -Be @('卸载失败', '失败步骤：提交导入文件', '文件或命令：C:\x\config.toml',
            '原因：文件系统读写失败。（IOException）', '后端退出码：3', '系统错误码：32')
    }

    It 'reports the clients <name>' -TestCases @(
        @{ name = 'when none runs'; kinds = @(); left = $false; text = '当前未检测到 ChatGPT/Codex CLI 运行，请启动软件后进行测试。' },
        @{ name = 'when both were closed'; kinds = @('chatgpt', 'codex'); left = $false; text = '已自动关闭 ChatGPT 软件和 Codex，请重新打开并新建对话测试，如有问题请联系网站客服。' },
        @{ name = 'when ChatGPT was left'; kinds = @('chatgpt'); left = $true; text = '未能自动关闭 ChatGPT 软件，请重启电脑后，重新打开并新建对话测试，如有问题请联系网站客服。' },
        @{ name = 'when nothing was found but closing failed'; kinds = @(); left = $true; text = '未能自动关闭 ChatGPT 软件和 Codex，请重启电脑后，重新打开并新建对话测试，如有问题请联系网站客服。' }
    ) {
        Format-ClientReport @{ Kinds = $kinds; Left = $left } | Should -Be $text
    }
}

Describe 'The script as the assistant runs it' {
    BeforeEach { $dir = New-CodexHome }
    AfterEach { Remove-Item -LiteralPath $dir -Recurse -Force }

    It 'exits 0 on success and prints its lines on standard output' {
        $out = Invoke-ScriptProcess $dir
        $LASTEXITCODE | Should -Be 0
        $out[0] | Should -Be '已导入 10 个国产模型，原 GPT 和其他模型已保留。'
    }

    It 'prints the step on a line of its own and exits non-zero on failure' {
        Write-Text (Join-Path $dir 'config.toml') "[desktop]`n[desktop]`n"
        $out = Invoke-ScriptProcess $dir
        $LASTEXITCODE | Should -Not -Be 0
        $out | Should -Contain '失败步骤：解析 Codex 配置'
        $out | Should -Contain '原因：desktop 配置段重复或格式无效。'
    }

    It 'refuses to run unless the environment says Windows' {
        $saved = $env:OS
        try {
            $env:OS = ''
            $out = Invoke-ScriptProcess $dir
        } finally {
            $env:OS = $saved
        }
        $LASTEXITCODE | Should -Not -Be 0
        $out | Should -Contain '原因：这个脚本用于 Windows；macOS 请运行 codex-models.sh。'
        @(Get-ChildItem -LiteralPath $dir).Count | Should -Be 0
    }
}
