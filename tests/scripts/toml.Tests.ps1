# The model script's config.toml editing: the statement scanner, the two target values and where
# missing ones are inserted. Every other byte must stay.

# The expected texts below are built from these when the cases are collected.
BeforeDiscovery {
    $Line = "model_catalog_json = 'C:\Users\me\.codex\veltrano-models.json'"
    $Effort = 'enabled-reasoning-efforts = ["low","high"]'
}

BeforeAll {
    . ([System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../src/packages/models.ps1')))
    $Path = 'C:\Users\me\.codex\veltrano-models.json'
    $Efforts = @('low', 'high')
    $Effort = 'enabled-reasoning-efforts = ["low","high"]'
    function Edit-Config([string]$Text, [string]$CatalogPath = $Path) {
        return Set-ModelConfig $Text (Get-ConfigInfo $Text) $CatalogPath $Efforts
    }
    function Get-Failure([scriptblock]$Script) {
        try { & $Script; return $null } catch { return $_.Exception.Message }
    }
}

Describe 'Rewriting config.toml' {
    It 'writes <name>' -TestCases @(
        @{ name = 'an empty file'; in = ''; out = "$Line`n`n[desktop]`n$Effort`n" },
        @{ name = 'the catalog line before the first table'
            in = "model = 'x'`n`n[tui]`nx = 1`n"; out = "model = 'x'`n`n$Line`n[tui]`nx = 1`n`n[desktop]`n$Effort`n" },
        @{ name = 'the catalog line at the end without tables'
            in = "model = 'x'"; out = "model = 'x'`n$Line`n`n[desktop]`n$Effort`n" },
        @{ name = 'the effort line first in an existing desktop table'
            in = "[desktop]`ntheme = 'dark'`n"; out = "$Line`n[desktop]`n$Effort`ntheme = 'dark'`n" },
        @{ name = 'the effort line after a last desktop header without line feed'
            in = "a = 1`n[desktop] # here"; out = "a = 1`n$Line`n[desktop] # here`n$Effort`n" },
        @{ name = 'a dotted effort line beside dotted desktop keys'
            in = "desktop.theme = 'dark'`n"; out = "desktop.theme = 'dark'`n$Line`ndesktop.$Effort`n" },
        @{ name = 'values spliced with their comments kept'
            in = "model_catalog_json = `"old.json`" # mine`n[desktop]`nenabled-reasoning-efforts = [ # list`n  'max', # deep`n]  # end`n"
            out = "$Line # mine`n[desktop]`n$Effort  # end`n" },
        @{ name = 'a commented-out key as no target and a hash in a string as no comment'
            in = "# model_catalog_json = 'x'`nname = 'a # b'`n"; out = "# model_catalog_json = 'x'`nname = 'a # b'`n$Line`n`n[desktop]`n$Effort`n" },
        @{ name = 'CRLF line ends for inserted lines'
            in = "a = 1`r`n[x]`r`n"; out = "a = 1`r`n$Line`r`n[x]`r`n`r`n[desktop]`r`n$Effort`r`n" },
        @{ name = 'a byte-order mark and multi-line strings untouched'
            in = "$([char]0xFEFF)s = '''`n[not a table]`n'''`n"; out = "$([char]0xFEFF)s = '''`n[not a table]`n'''`n$Line`n`n[desktop]`n$Effort`n" }
    ) {
        Edit-Config $in | Should -BeExactly $out
    }

    It 'encodes the catalog path <name>' -TestCases @(
        @{ name = 'with backslashes in single quotes'; path = 'C:\a\b.json'; value = "'C:\a\b.json'" },
        @{ name = 'with a quote and backslashes in double quotes'; path = "C:\it's\b.json"; value = "`"C:\\it's\\b.json`"" },
        @{ name = 'without backslashes in double quotes'; path = '/home/a "b"/c.json'; value = '"/home/a \"b\"/c.json"' },
        @{ name = 'with a control character escaped'; path = "a`tb"; value = '"a\u0009b"' }
    ) {
        ConvertTo-TomlString $path | Should -BeExactly $value
        Get-TomlString $value | Should -BeExactly $path
        (Edit-Config "model_catalog_json = 'x'`n[desktop]`nenabled-reasoning-efforts = []`n" $path) |
            Should -BeExactly "model_catalog_json = $value`n[desktop]`n$Effort`n"
    }

    It 'decodes TOML strings: <raw>' -TestCases @(
        @{ raw = '"tab\there"'; text = "tab`there" },
        @{ raw = '"\u00e9\U0001F600\e"'; text = "é$([char]::ConvertFromUtf32(0x1F600))$([char]27)" },
        @{ raw = "  'lit\eral'  "; text = 'lit\eral' }
    ) {
        Get-TomlString $raw | Should -BeExactly $text
    }

    It 'refuses <name>' -TestCases @(
        @{ name = 'an unclosed string'; in = "a = 1`nb = `"open`nc = 2`n"; message = 'TOML 字符串未闭合。 第 2 行，第 5 列。' },
        @{ name = 'an unclosed bracket at the end of the text'; in = "a = 1`nb = 2`nc = [1,`n  2"; message = 'TOML 括号未闭合。 第 4 行，第 4 列。' },
        @{ name = 'a closing bracket that does not match'; in = "a = [1}`n"; message = 'TOML 括号不匹配。 第 1 行，第 7 列。' },
        @{ name = 'brackets that close out of order'; in = "a = 1`nb = [{x=1]}`n"; message = 'TOML 括号不匹配。 第 2 行，第 10 列。' },
        @{ name = 'a malformed header'; in = "[a] b`n"; message = 'TOML 配置段无效。' },
        @{ name = 'a second desktop table'; in = "[desktop]`n[desktop]`n"; message = 'desktop 配置段重复或格式无效。' },
        @{ name = 'desktop as an array of tables'; in = "[[desktop]]`n"; message = 'desktop 配置段重复或格式无效。' },
        @{ name = 'a line without ='; in = "a`n"; message = 'TOML 配置行无效。' },
        @{ name = 'an empty key'; in = " = 1`n"; message = '空 TOML 字段。' },
        @{ name = 'a bad key separator'; in = "a b = 1`n"; message = 'TOML 字段路径无效。' },
        @{ name = 'an unreadable key'; in = "a.!b = 1`n"; message = '无法识别 TOML 字段或配置段。' },
        @{ name = 'the effort key twice'; in = "desktop.enabled-reasoning-efforts = []`n[desktop]`nenabled-reasoning-efforts = []`n"; message = '目标 TOML 字段重复。' }
    ) {
        Get-Failure { Edit-Config $in } | Should -BeExactly $message
    }

    It 'covers every byte with its statements' {
        $text = "a = [`n 1, # one`n 2,`n]`n# note`r`n[t]`nb = `"`"`"x`n`"`"`"`"`"`nc = 1"
        $records = Get-TomlStatements $text
        ($records | ForEach-Object { $text.Substring($_.Start, $_.End - $_.Start) }) -join '' | Should -BeExactly $text
        $records[0].Code | Should -BeExactly "a = [`n 1,      `n 2,`n]`n"
        $records.Count | Should -Be 5
    }
}
