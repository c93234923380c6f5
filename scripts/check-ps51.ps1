# Refuses what Windows PowerShell 5.1, which runs our carried scripts in the field, cannot run:
# syntax that came later and the 7-only parameters we would reach for. pwsh accepting a script
# proves nothing about 5.1, so the syntax tree is walked here. Also checks the file form: UTF-8
# with a byte-order mark, line-feed ends. Ends with an "N passed, N failed" line.
param([Parameter(ValueFromRemainingArguments = $true)][string[]]$Path)
$ErrorActionPreference = 'Stop'

# Parameters that do not exist in 5.1, by command.
$LaterParameters = @{
    'ConvertFrom-Json' = @('AsHashtable', 'Depth', 'NoEnumerate', 'DateKind')
    'ConvertTo-Json' = @('AsArray', 'EscapeHandling')
    'ForEach-Object' = @('Parallel', 'ThrottleLimit', 'TimeoutSeconds', 'AsJob', 'UseNewRunspace')
    'Get-Content' = @('AsByteStream')
    'Set-Content' = @('AsByteStream')
    'Add-Content' = @('AsByteStream')
    'Join-Path' = @('AdditionalChildPath')
    'Split-Path' = @('LeafBase', 'Extension')
    'Invoke-WebRequest' = @('SkipCertificateCheck', 'Authentication', 'Token', 'SslProtocol', 'Resume')
    'Invoke-RestMethod' = @('SkipCertificateCheck', 'Authentication', 'Token', 'SslProtocol', 'StatusCodeVariable')
    'Start-Process' = @('Environment')
}
$LaterCommands = @('Test-Json', 'Get-Error', 'Join-String', 'ConvertFrom-Markdown', 'Get-Uptime', 'Remove-Alias')
$LaterEncodings = @('utf8NoBOM', 'utf8BOM', 'ansi')

function Get-Ps51Problems {
    param([string]$File)
    $problems = New-Object System.Collections.Generic.List[string]
    $bytes = [System.IO.File]::ReadAllBytes($File)
    if ($bytes.Length -lt 3 -or $bytes[0] -ne 0xEF -or $bytes[1] -ne 0xBB -or $bytes[2] -ne 0xBF) {
        $problems.Add('not UTF-8 with a byte-order mark (5.1 would read it in the ANSI code page)')
    }
    if ([Array]::IndexOf($bytes, [byte]13) -ge 0) { $problems.Add('carriage return in the file: line ends must be line feeds') }
    $tokens = $null
    $errors = $null
    $ast = [System.Management.Automation.Language.Parser]::ParseFile($File, [ref]$tokens, [ref]$errors)
    foreach ($e in $errors) { $problems.Add(('line {0}: {1}' -f $e.Extent.StartLineNumber, $e.Message)) }
    foreach ($node in $ast.FindAll({ $true }, $true)) {
        $why = Get-NodeProblem $node
        if ($why) { $problems.Add(('line {0}: {1}' -f $node.Extent.StartLineNumber, $why)) }
    }
    return , $problems
}

function Get-NodeProblem {
    param($Node)
    switch ($Node.GetType().Name) {
        'TernaryExpressionAst' { return 'the ternary operator' }
        'PipelineChainAst' { return '&& or || between pipelines' }
        'BinaryExpressionAst' { if ([string]$Node.Operator -eq 'QuestionQuestion') { return 'the ?? operator' } }
        'AssignmentStatementAst' { if ([string]$Node.Operator -eq 'QuestionQuestionEquals') { return 'the ??= operator' } }
        'MemberExpressionAst' { if ($Node.NullConditional) { return 'the ?. operator' } }
        'InvokeMemberExpressionAst' { if ($Node.NullConditional) { return 'the ?. operator' } }
        'IndexExpressionAst' { if ($Node.NullConditional) { return 'the ?[] operator' } }
        'ScriptBlockAst' { if ($null -ne $Node.CleanBlock) { return 'a clean block' } }
        'CommandAst' { return (Get-CommandProblem $Node) }
    }
    return ''
}

function Get-CommandProblem {
    param($Command)
    $name = $Command.GetCommandName()
    if (-not $name) { return '' }
    if ($LaterCommands -contains $name) { return "$name does not exist in 5.1" }
    $later = $LaterParameters[$name]
    $elements = $Command.CommandElements
    for ($i = 1; $i -lt $elements.Count; $i++) {
        $element = $elements[$i]
        if ($element -isnot [System.Management.Automation.Language.CommandParameterAst]) { continue }
        $parameter = $element.ParameterName
        if ($later -and $parameter.Length -ge 2) {
            foreach ($candidate in $later) {
                if ($candidate.StartsWith($parameter, [System.StringComparison]::OrdinalIgnoreCase)) { return "-$candidate of $name is 7-only" }
            }
        }
        if ($parameter -eq 'Encoding' -and $i + 1 -lt $elements.Count) {
            $value = $elements[$i + 1].Extent.Text.Trim('''', '"')
            if ($LaterEncodings -contains $value) { return "-Encoding $value is 7-only" }
        }
    }
    if ($name -eq 'ConvertFrom-Json') { return (Get-UncollectedJson $Command) }
    return ''
}

# A ConvertFrom-Json of text that is not the script's own constant, whose result is returned or
# assigned as it stands: 5.1 writes a JSON array as one object (pwsh 7 its elements), so a caller
# expecting elements gets the whole array as one.
function Get-UncollectedJson {
    param($Command)
    $pipeline = $Command.Parent
    if ($pipeline -isnot [System.Management.Automation.Language.PipelineAst]) { return '' }
    $statement = $pipeline.Parent
    if ($statement -isnot [System.Management.Automation.Language.ReturnStatementAst] -and
        $statement -isnot [System.Management.Automation.Language.AssignmentStatementAst]) { return '' }
    $texts = @($Command.CommandElements | Select-Object -Skip 1 |
            Where-Object { $_ -isnot [System.Management.Automation.Language.CommandParameterAst] })
    if ($pipeline.PipelineElements[0] -ne $Command) { $texts += $pipeline.PipelineElements[0].Expression }
    $outside = @($texts | Where-Object { $_ -isnot [System.Management.Automation.Language.StringConstantExpressionAst] })
    if ($outside.Count -eq 0) { return '' }
    return 'ConvertFrom-Json returned or assigned as it stands (5.1 writes an array as one object): collect it in (...)'
}

# Dot-sourcing loads the checks for their own tests.
if ($MyInvocation.InvocationName -ne '.') {
    $passed = 0
    $failed = 0
    foreach ($file in $Path) {
        $problems = Get-Ps51Problems ([System.IO.Path]::GetFullPath($file))
        if ($problems.Count -eq 0) {
            $passed++
            Write-Host "ok   $file"
        } else {
            $failed++
            Write-Host "FAIL $file"
            foreach ($p in $problems) { Write-Host "     $p" }
        }
    }
    Write-Host ('ps51: {0} passed, {1} failed' -f $passed, $failed)
    if ($failed -gt 0) { exit 1 }
}
