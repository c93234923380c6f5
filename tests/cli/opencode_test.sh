#!/usr/bin/env bash
# OpenCode connected from the command line and then run for real: `opencode run` reaches the
# stand-in gateway with the key and the chosen model, through the Responses API with a GPT key and
# the Messages API with a Claude key. A JSONC file with comments and trailing commas keeps every
# byte but our members; undo puts it back byte for byte; each bad file is refused with nothing
# written. Prints "opencode: N passed, N failed".
# Usage: opencode_test.sh ASSISTANT STANDIN PORT CLIENTS_BIN
set -uo pipefail
app=$1 standin=$2 port=$3 clients=$4
source "$(dirname "$0")/../support/terminal_harness.sh"
"$standin" --port "$port" --calls "$work/calls" >"$work/standin.log" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/standin.log" && break; sleep 0.1; done
unset XDG_CONFIG_HOME OPENCODE_CONFIG OPENCODE_CONFIG_CONTENT
config="$HOME/.config/opencode/opencode.jsonc"
mkdir -p "$(dirname "$config")" "$work/project"
cat >"$config" <<'JSONC'
{
  // my own settings
  "$schema": "https://opencode.ai/config.json",
  "provider": {
    /* a provider of mine */
    "local": { "npm": "@ai-sdk/openai-compatible", "options": { "baseURL": "http://127.0.0.1:1/v1" }, },
  },
  "agent": { "review": { "description": "reviews", }, },
  "mcp": {},
}
JSONC
cp "$config" "$work/original"
printf 'sk-veltrano-gpt-demo\n' >"$work/gpt.key"
printf 'sk-veltrano-claude-demo\n' >"$work/claude.key"
printf 'sk-veltrano-image-demo\n' >"$work/image.key"
run() { "$app" "$@" --json </dev/null >"$work/out.json" 2>"$work/err"; echo $? >"$work/status"; }
field() { python3 -c 'import json,sys; print(eval(sys.argv[2], {"d": json.load(open(sys.argv[1]))}))' "$work/out.json" "$1"; }
plain() { python3 - "$1" <<'PY'
import json, re, sys
text = open(sys.argv[1]).read()
text = re.sub(r'//[^\n"]*$|/\*.*?\*/', '', text, flags=re.M | re.S)
print(json.dumps(json.loads(re.sub(r',(\s*[}\]])', r'\1', text)), sort_keys=True))
PY
}
# `opencode run` from a login shell in the project folder: the key comes from the shell's block.
opencode_calls() {
  : >"$work/calls"
  env -i HOME="$HOME" CLIENTS="$clients" timeout 90 bash -lc 'cd "$0" && "$CLIENTS/opencode" run hi' "$work/project" </dev/null >"$work/client.out" 2>&1
  # The stand-in writes what it saw a little after it answered.
  for _ in $(seq 30); do grep -q "^$1" "$work/calls" && return 0; sleep 0.1; done
  tail -5 "$work/client.out"
  false
}

run connect opencode --key-file "$work/image.key"
check "a key of neither group is refused, naming both" '[ "$(cat "$work/status")" != 0 ] && grep -q "GPT 分组或 Claude" "$work/out.json" && cmp -s "$config" "$work/original"'
run connect opencode --key-file "$work/gpt.key" --dry-run
check "a dry run writes nothing" '[ "$(cat "$work/status")" = 0 ] && cmp -s "$config" "$work/original" && grep -q would-write "$work/out.json"'

run connect opencode --key-file "$work/gpt.key"
check "the GPT key connects the Responses provider (exit $(cat "$work/status"))" '[ "$(field "d[\"ok\"]")" = True ] && grep -q "服务商 veltrano，GPT 分组" "$work/out.json"'
check "every comment and member of the user stays" 'for c in "// my own settings" "/* a provider of mine */" "\"local\"" "\"review\"" "\"mcp\""; do grep -qF "$c" "$config" || exit 1; done'
check "only our members changed" 'python3 -c "
import json,sys
a=json.loads(sys.argv[1]); b=json.loads(sys.argv[2])
del b[\"provider\"][\"veltrano\"]; del b[\"model\"]; del b[\"small_model\"]
sys.exit(a!=b)" "$(plain "$work/original")" "$(plain "$config")"'
check "the key is not in the file, its variable is named" '! grep -q sk-veltrano "$config" && grep -q "{env:VELTRANO_CODEX_KEY}" "$config"'
check "OpenCode runs on the GPT model through the Responses API with the key" 'opencode_calls "/v1/responses Bearer sk-veltrano-gpt-demo"'
run status opencode
check "status reads it as connected" '[ "$(field "d[\"data\"][\"opencode\"][\"connected\"]")" = True ]'
run checkup opencode --live
check "the check-up finds it whole, with its key and start model, and the live request answers" '[ "$(field "sorted(set(f[\"kind\"] for f in d[\"findings\"] if f[\"level\"] != \"ok\"))")" = "[]" ] && grep -q "veltrano/gpt-6.2-sol" "$work/out.json" && [ "$(field "d[\"findings\"][-1][\"level\"]")" = ok ]'
printf '{"model": "local/x"}\n' >"$work/project/opencode.json"
(cd "$work/project" && run checkup opencode)
OPENCODE_CONFIG=/tmp/elsewhere.json run checkup opencode
check "what outranks ours is named" 'grep -q OPENCODE_CONFIG "$work/out.json"'
(cd "$work/project" && "$app" checkup opencode --json </dev/null >"$work/out.json" 2>&1)
check "a project file in the current folder is named" 'grep -q "\"project-config\"" "$work/out.json" && grep -q "$work/project/opencode.json" "$work/out.json"'
rm "$work/project/opencode.json"
run undo opencode
check "undo puts the file back byte for byte and the key away" 'cmp -s "$config" "$work/original" && ! grep -q VELTRANO_CODEX_KEY=sk "$HOME/.config/environment.d/veltrano.conf" 2>/dev/null'

run connect opencode --key-file "$work/claude.key"
check "the Claude key connects the Messages provider with Claude Code's model choice" '[ "$(field "d[\"ok\"]")" = True ] && grep -q "veltrano-claude/claude-sonnet-4-5" "$config" && grep -q "{env:VELTRANO_CLAUDE_KEY}" "$config"'
check "OpenCode runs on the Claude model through the Messages API with the key" 'opencode_calls "/v1/messages  sk-veltrano-claude-demo"'
run undo opencode
check "undo again byte for byte" 'cmp -s "$config" "$work/original"'

# A provider of ours changed by hand is replaced, and the backup is named.
run connect opencode --key-file "$work/gpt.key"
sed -i 's#"gpt-6.2-astra"#"my-model"#' "$config"
run connect opencode --key-file "$work/gpt.key"
check "a hand-changed provider is replaced, the backup named" 'grep -q gpt-6.2-astra "$config" && ! grep -q my-model "$config" && [ -n "$(field "d[\"files\"][0][\"backup\"]")" ]'
run undo opencode
# That undo reaches back to the second connect only, which found the key already saved.
cp "$work/original" "$config"
rm -f "$HOME/.config/environment.d/veltrano.conf"

# Bad files: the guarded files' sentence, nothing written.
bad() {  # NAME SETUP: the file made by SETUP is refused and left as it is
  rm -rf "$HOME/.config/opencode" && mkdir -p "$HOME/.config/opencode"
  eval "$2"
  local before
  before=$(ls -la --time-style=+ "$HOME/.config/opencode" | sha256sum)
  run connect opencode --key-file "$work/gpt.key"
  check "$1: refused with a sentence, nothing written" '[ "$(cat "$work/status")" != 0 ] && [ -n "$(field "d[\"message\"]")" ] && [ "$(ls -la --time-style=+ "$HOME/.config/opencode" | sha256sum)" = "$before" ] && ! grep -q VELTRANO_CODEX_KEY=sk "$HOME/.config/environment.d/veltrano.conf" 2>/dev/null'
}
bad "not JSON or JSONC" 'printf "{ \"a\": 1 /* open" >"$HOME/.config/opencode/opencode.json"'
bad "not an object" 'printf "[1, 2]" >"$HOME/.config/opencode/opencode.json"'
bad "provider not an object" 'printf "{\"provider\": []}" >"$HOME/.config/opencode/opencode.json"'
bad "over the size cap" 'head -c 9000000 /dev/zero | tr "\0" " " >"$HOME/.config/opencode/opencode.json"'
bad "a link" 'printf "{}" >"$work/target.json" && ln -s "$work/target.json" "$HOME/.config/opencode/opencode.json"'
bad "not a file" 'mkdir "$HOME/.config/opencode/opencode.json"'

echo "opencode: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
