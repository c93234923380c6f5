# The 5.1 check must refuse what Windows PowerShell 5.1 cannot run, and pass what it can.

BeforeAll {
    . ([System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../scripts/check-ps51.ps1')))
    $Dir = Join-Path ([System.IO.Path]::GetTempPath()) ('ps51-test-' + [guid]::NewGuid().ToString('N'))
    [void][System.IO.Directory]::CreateDirectory($Dir)
    function Test-Snippet([string]$Code, [bool]$Mark = $true) {
        $file = Join-Path $Dir 'snippet.ps1'
        $bytes = (New-Object System.Text.UTF8Encoding($false)).GetBytes($Code)
        if ($Mark) { $bytes = [byte[]](0xEF, 0xBB, 0xBF) + $bytes }
        [System.IO.File]::WriteAllBytes($file, [byte[]]$bytes)
        return , (Get-Ps51Problems $file)
    }
}

AfterAll { Remove-Item -LiteralPath $Dir -Recurse -Force }

Describe 'The 5.1 check' {
    It 'refuses <code>' -TestCases @(
        @{ code = '$a = $b ? 1 : 2'; why = 'the ternary operator' },
        @{ code = '$a = $b ?? 1'; why = 'the ?? operator' },
        @{ code = '$a ??= 1'; why = 'the ??= operator' },
        @{ code = 'Get-Item x && Get-Item y'; why = '&& or || between pipelines' },
        @{ code = 'Get-Item x || exit 1'; why = '&& or || between pipelines' },
        @{ code = '${a}?.b'; why = 'the ?. operator' },
        @{ code = '${a}?.M()'; why = 'the ?. operator' },
        @{ code = '${a}?[0]'; why = 'the ?[] operator' },
        @{ code = 'function f { clean { } }'; why = 'a clean block' },
        @{ code = "`$x = ConvertFrom-Json '{}' -AsHashtable"; why = '-AsHashtable of ConvertFrom-Json is 7-only' },
        @{ code = "`$x = '{}' | ConvertFrom-Json -Dep 5"; why = '-Depth of ConvertFrom-Json is 7-only' },
        @{ code = '1..3 | ForEach-Object -Parallel { $_ }'; why = '-Parallel of ForEach-Object is 7-only' },
        @{ code = 'Set-Content x -Encoding utf8NoBOM'; why = '-Encoding utf8NoBOM is 7-only' },
        @{ code = 'Test-Json x'; why = 'Test-Json does not exist in 5.1' },
        @{ code = 'function f($t) { return ConvertFrom-Json -InputObject $t }'; why = 'ConvertFrom-Json returned or assigned as it stands' },
        @{ code = '$x = Get-Content a.json | ConvertFrom-Json'; why = 'ConvertFrom-Json returned or assigned as it stands' },
        @{ code = '$a = (1'; why = 'Missing closing' }
    ) {
        $problems = Test-Snippet $code
        $problems.Count | Should -Be 1
        $problems[0].StartsWith("line 1: $why") | Should -BeTrue -Because $problems[0]
    }

    It 'refuses a file without a byte-order mark or with carriage returns' {
        (Test-Snippet "'ü'`n" $false)[0] | Should -BeLike 'not UTF-8 with a byte-order mark*'
        (Test-Snippet "1`r`n")[0] | Should -BeLike 'carriage return*'
    }

    It 'passes what 5.1 runs' {
        Test-Snippet "`$a? = 1`n`$x = ConvertTo-Json -InputObject @{} -Depth 5`nif (`$a -and `$b) { 'x' } else { 'y' }`n" | Should -BeNullOrEmpty
        # Collected, or the script's own constant text.
        Test-Snippet "return (ConvertFrom-Json -InputObject `$t)`n`$x = @(`$t | ConvertFrom-Json)`n`$y = ConvertFrom-Json -InputObject '[1]'`n" | Should -BeNullOrEmpty
    }
}

# The profile stands in for 5.1 in the script suites, so it must give 5.1's bytes. It runs in a
# child, as its type data and serializer settings are the whole session's.
Describe 'The 5.1 profile' {
    BeforeAll {
        $Pwsh = [System.IO.Path]::GetFullPath((Join-Path $PSScriptRoot '../../.deps/pwsh/pwsh'))
        $Profile51 = Join-Path $PSScriptRoot 'ps51-profile.psm1'
        function Invoke-Profiled([string]$Code, [string]$InputText = '') {
            $env:PS51_TEST_INPUT = $InputText
            $out = & $Pwsh -NoProfile -NonInteractive -Command "Import-Module '$Profile51'; $Code"
            return ($out -join "`n")
        }
    }

    It 'writes back what 5.1 wrote: layout, escapes, numbers and dates as they were' {
        # Laid out as Windows PowerShell 5.1 writes it.
        $written51 = @'
{
    "Users":  [
                  {
                      "isCertified":  true,
                      "Email":  [
                                    "one\u0027s",
                                    "a\u003cb\u003e \u0026 c"
                                ],
                      "price":  1.50,
                      "since":  "2024-05-01T00:00:00Z",
                      "tags":  [

                               ]
                  }
              ]
}
'@ -replace "`r", ''
        $out = Invoke-Profiled '$env:PS51_TEST_INPUT | ConvertFrom-Json | ConvertTo-Json -Depth 5' $written51
        $out -replace "`r", '' | Should -BeExactly $written51
    }

    It '<what>' -TestCases @(
        @{ what = 'reads a JSON array as one object'; code = '@(ConvertFrom-Json ''[1, 2, 3]'').Count'; want = '1' }
        @{ what = 'writes an array kept whole with its Count member'
            code = '$l = Write-Output -NoEnumerate @(1, 2); ConvertTo-Json ([pscustomobject]@{ l = $l }) -Compress'
            want = '{"l":{"value":[1,2],"Count":2}}' }
    ) {
        Invoke-Profiled $code | Should -BeExactly $want
    }
}
