#Requires -Version 5.1
# Imports the service's domestic models into the model catalog that Codex reads, keeping every
# other model of the user's catalog, and points config.toml at that catalog. -Uninstall removes
# them again. Written for Windows PowerShell 5.1: nothing here may need a later PowerShell.
[CmdletBinding()]
param(
    [string]$CodexHomePath = '',
    [string]$CodexPath = '',
    [switch]$Uninstall,
    [switch]$KeepClientsOpen,
    [string]$CatalogFile = ''
)

$ErrorActionPreference = 'Stop'

$DomesticCatalog = ConvertFrom-Json -InputObject @'
{"models":[{"slug":"deepseek-v4.1-flash-1017","display_name":"DeepSeek V4.1 Flash","description":"DeepSeek Flash","default_reasoning_level":"high","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"high","description":"增强推理"},{"effort":"max","description":"最大推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":100,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1048576,"max_context_window":1048576,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"glm-5.3","display_name":"GLM-5.3","description":"智谱文本模型","default_reasoning_level":"max","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"high","description":"增强推理"},{"effort":"max","description":"最大推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":101,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"glm-5.3-flash","display_name":"GLM-5.3 Flash","description":"智谱多模态 Flash","default_reasoning_level":"max","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"high","description":"增强推理"},{"effort":"max","description":"最大推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":102,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"qwen3.8-max","display_name":"Qwen3.8 Max","description":"千问 Max","default_reasoning_level":"xhigh","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"medium","description":"中度推理"},{"effort":"xhigh","description":"深度推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":103,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"qwen3.8-flash","display_name":"Qwen3.8 Flash","description":"千问 Flash","default_reasoning_level":"xhigh","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"medium","description":"中度推理"},{"effort":"xhigh","description":"深度推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":104,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"kimi-k3","display_name":"Kimi K3","description":"月之暗面多模态模型","default_reasoning_level":"max","supported_reasoning_levels":[{"effort":"low","description":"轻度推理"},{"effort":"high","description":"增强推理"},{"effort":"max","description":"最大推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":105,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"minimax-m3","display_name":"MiniMax M3","description":"MiniMax 多模态模型","default_reasoning_level":null,"supported_reasoning_levels":[],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":106,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"hy4-preview","display_name":"Hy4 preview","description":"腾讯混元","default_reasoning_level":"high","supported_reasoning_levels":[{"effort":"none","description":"关闭推理"},{"effort":"high","description":"增强推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":107,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1000000,"max_context_window":1000000,"effective_context_window_percent":95,"input_modalities":["text"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"mimo-v2.6-pro","display_name":"MiMo-V2.6-Pro","description":"小米全模态旗舰模型","default_reasoning_level":"low","supported_reasoning_levels":[{"effort":"none","description":"关闭推理"},{"effort":"low","description":"轻度推理"},{"effort":"medium","description":"中度推理"},{"effort":"high","description":"增强推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":108,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1048576,"max_context_window":1048576,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"mimo-v2.6-flash","display_name":"MiMo-V2.6-Flash","description":"小米低成本全模态模型","default_reasoning_level":"low","supported_reasoning_levels":[{"effort":"none","description":"关闭推理"},{"effort":"low","description":"轻度推理"},{"effort":"medium","description":"中度推理"},{"effort":"high","description":"增强推理"}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":109,"base_instructions":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","model_messages":{"instructions_template":"You are a coding assistant running in Codex. Follow the user's instructions and the repository's AGENTS.md files. Inspect the relevant files before editing them, and preserve changes you did not make. After changing code, verify it by building or running the tests where you can. Report what you did concisely, and never claim a check or an action you have no evidence for.","instructions_variables":{}},"supports_reasoning_summaries":false,"default_reasoning_summary":"none","support_verbosity":false,"default_verbosity":null,"apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":false,"context_window":1048576,"max_context_window":1048576,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false}]}
'@
$BundledOfficialVersion = '0.170.0'
$BundledOfficialCatalog = ConvertFrom-Json -InputObject @'
{"models":[{"slug":"gpt-6.2-sol","display_name":"GPT-6.2 Sol","description":"Flagship model of the 6.2 line for demanding coding and agent work.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":1,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":400000,"max_context_window":400000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6.2-astra","display_name":"GPT-6.2 Astra","description":"Fast 6.2 model that keeps strong reasoning at lower latency.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":2,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":400000,"max_context_window":400000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6-astra","display_name":"GPT-6 Astra","description":"Fast general model of the 6 line.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":3,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6.1-sol","display_name":"GPT-6.1 Sol","description":"Flagship model of the 6.1 line.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":4,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6.1-terra","display_name":"GPT-6.1 Terra","description":"Mid-sized 6.1 model tuned for steady, economical coding.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":5,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6-sol","display_name":"GPT-6 Sol","description":"Flagship model of the 6 line.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":6,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-6-luna","display_name":"GPT-6 Luna","description":"Compact 6 model for quick tasks.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":7,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":200000,"max_context_window":200000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-5.6-sol","display_name":"GPT-5.6 Sol","description":"Flagship model of the 5.6 line.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":8,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":200000,"max_context_window":200000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-5.6-terra","display_name":"GPT-5.6 Terra","description":"Mid-sized 5.6 model.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":9,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":200000,"max_context_window":200000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-5.6-luna","display_name":"GPT-5.6 Luna","description":"Compact 5.6 model for quick tasks.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":10,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":128000,"max_context_window":128000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-daybreak-blue-latest","display_name":"Daybreak Blue","description":"Preview channel, hidden from the model list.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"hide","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":11,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-daybreak-red-latest","display_name":"Daybreak Red","description":"Preview channel, hidden from the model list.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."},{"effort":"ultra","description":"The deepest reasoning the model offers; slow and thorough."}],"shell_type":"shell_command","visibility":"hide","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":12,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":272000,"max_context_window":272000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"gpt-5.5","display_name":"GPT-5.5","description":"Earlier general model, kept for saved tasks.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."}],"shell_type":"shell_command","visibility":"list","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":14,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":128000,"max_context_window":128000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false},{"slug":"codex-auto-review","display_name":"Auto review","description":"Model used for automatic review of proposed changes; not listed.","default_reasoning_level":"medium","supported_reasoning_levels":[{"effort":"low","description":"Quick answers with light reasoning; best for small, well-defined edits."},{"effort":"medium","description":"Balanced reasoning for everyday coding work."},{"effort":"high","description":"Thorough reasoning for multi-step changes and debugging."},{"effort":"xhigh","description":"Extended reasoning for large refactors and hard bugs."},{"effort":"max","description":"Very deep reasoning when correctness matters more than speed."}],"shell_type":"shell_command","visibility":"hide","minimal_client_version":"0.80.0","supported_in_api":true,"upgrade":null,"priority":13,"base_instructions":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.","model_messages":{"instructions_template":"You are a coding agent working in the user's repository through the tools you are given. Read the relevant code before changing it, keep changes small and focused, follow the project's existing style, and explain what you changed and why in a short summary. Ask before running commands that delete data or reach the network. When a task is ambiguous, state your assumption and proceed. Never invent file contents you have not read.\n\n{{ personality }}","instructions_variables":{"personality":"Be direct and concise."}},"supports_reasoning_summaries":true,"default_reasoning_summary":"auto","support_verbosity":true,"default_verbosity":"low","apply_patch_tool_type":"freeform","truncation_policy":{"mode":"tokens","limit":10000},"supports_parallel_tool_calls":true,"context_window":200000,"max_context_window":200000,"effective_context_window_percent":95,"input_modalities":["text","image"],"web_search_tool_type":"text","experimental_supported_tools":[],"auto_compact_token_limit":null,"reasoning_summary_format":"experimental","supports_image_detail_original":false}]}
'@

$RetiredModels = @('gpt-5.5', 'deepseek-flash')
$EffortOrder = @('none', 'minimal', 'low', 'medium', 'high', 'xhigh', 'ultra', 'max')
$CatalogName = 'veltrano-models.json'
$ManagedName = 'veltrano-models.managed.json'
$CacheName = 'models_cache.json'
$VersionPattern = '^[0-9]{1,4}\.[0-9]{1,4}\.[0-9]{1,4}$'
$StrictUtf8 = [System.Text.UTF8Encoding]::new($false, $true)

# ---------------------------------------------------------------------------------------------
# Errors and steps

# A failure whose message is meant for the user as it stands.
function New-ModelImportError {
    param([string]$Message, [string]$Step = '', [string]$Target = '')
    $e = [System.Exception]::new($Message)
    $e.Data['ModelImportSafe'] = $true
    if ($Step) { $e.Data['ModelImportStep'] = $Step }
    if ($Target) { $e.Data['ModelImportTarget'] = $Target }
    return $e
}

# Runs one named step. The innermost step that fails names the failure, so the step and the
# target are each recorded only when nothing deeper recorded it (a failure may name its target
# itself: config.toml changed during the run).
function Invoke-ModelStep {
    param([string]$Name, [string]$Target = '', [scriptblock]$Script)
    try {
        & $Script
    } catch {
        $e = $_.Exception
        if (-not $e.Data.Contains('ModelImportStep')) { $e.Data['ModelImportStep'] = $Name }
        if ($Target -and -not $e.Data.Contains('ModelImportTarget')) { $e.Data['ModelImportTarget'] = $Target }
        throw
    }
}

function Get-ExceptionChain {
    param([System.Exception]$Exception)
    $chain = [System.Collections.Generic.List[System.Exception]]::new()
    $e = $Exception
    while ($null -ne $e -and $chain.Count -lt 32) {
        $chain.Add($e)
        $e = $e.InnerException
    }
    return , $chain
}

function Get-ErrorCategory {
    param([System.Exception]$Exception)
    if ($Exception -is [System.UnauthorizedAccessException]) { return '权限不足，无法访问目标文件。' }
    if ($Exception -is [System.IO.FileNotFoundException]) { return '文件不存在。' }
    if ($Exception -is [System.IO.DirectoryNotFoundException]) { return '文件目录不存在。' }
    if ($Exception -is [System.IO.PathTooLongException]) { return '文件路径过长。' }
    if ($Exception -is [System.Text.DecoderFallbackException]) { return '文件包含无效的 UTF-8 字节。' }
    if ($Exception -is [System.IO.IOException]) { return '文件系统读写失败。' }
    return ''
}

# The Windows error code a system failure carries, or $null.
function Get-SystemErrorCode {
    param([System.Exception]$Exception)
    if ($Exception -is [System.ComponentModel.Win32Exception]) { return $Exception.NativeErrorCode }
    if ($Exception -is [System.IO.IOException] -or $Exception -is [System.UnauthorizedAccessException]) {
        $hr = $Exception.HResult
        if (($hr -band 0xFFFF0000) -eq 0x80070000) { return ($hr -band 0xFFFF) }
    }
    return $null
}

# The report lines of a failed run, joined by line feeds.
function Format-ModelImportError {
    param([System.Exception]$Exception, [switch]$Uninstall)
    $chain = Get-ExceptionChain $Exception
    $step = ''
    $target = ''
    $exitStatus = $null
    $reason = ''
    foreach ($e in $chain) {
        if (-not $step -and $e.Data.Contains('ModelImportStep')) { $step = [string]$e.Data['ModelImportStep'] }
        if (-not $target -and $e.Data.Contains('ModelImportTarget')) { $target = [string]$e.Data['ModelImportTarget'] }
        if ($null -eq $exitStatus -and $e.Data.Contains('ModelImportExitStatus')) { $exitStatus = $e.Data['ModelImportExitStatus'] }
        if (-not $reason -and $e.Data.Contains('ModelImportSafe') -and $e.Data['ModelImportSafe'] -eq $true) { $reason = $e.Message }
    }
    $code = $null
    if (-not $reason) {
        $innermost = $chain[$chain.Count - 1]
        $category = ''
        for ($i = $chain.Count - 1; $i -ge 0 -and -not $category; $i--) {
            $category = Get-ErrorCategory $chain[$i]
            if ($category -and $null -eq $code) { $code = Get-SystemErrorCode $chain[$i] }
        }
        if (-not $category) { $category = '文件格式或系统操作失败。' }
        $typeName = $innermost.GetType().Name
        if ($typeName -notmatch '^[A-Za-z0-9]*Exception$') { $typeName = 'Error' }
        $reason = $category + '（' + $typeName + '）'
    }
    if (-not $step) {
        if ($Uninstall) { $step = '初始化模型卸载' } else { $step = '初始化模型导入' }
    }
    $lines = [System.Collections.Generic.List[string]]::new()
    if ($Uninstall) { $lines.Add('卸载失败') } else { $lines.Add('导入失败') }
    $lines.Add('失败步骤：' + $step)
    if ($target) { $lines.Add('文件或命令：' + $target) }
    $lines.Add('原因：' + $reason)
    if ($null -ne $exitStatus) { $lines.Add('后端退出码：' + $exitStatus) }
    if ($null -ne $code) { $lines.Add('系统错误码：' + $code) }
    return ($lines -join "`n")
}

# ---------------------------------------------------------------------------------------------
# Files

# The attributes of a path without following a final link, or $null when nothing is there.
function Get-PathAttributes {
    param([string]$Path)
    $info = [System.IO.FileInfo]::new($Path)
    $attributes = [int]$info.Attributes
    if ($attributes -eq -1) { return $null }
    return [System.IO.FileAttributes]$attributes
}

function Read-PrivateText {
    param([string]$Path)
    $attributes = Get-PathAttributes $Path
    if ($null -ne $attributes -and (($attributes -band [System.IO.FileAttributes]::Directory) -or
            ($attributes -band [System.IO.FileAttributes]::ReparsePoint))) {
        throw (New-ModelImportError '目标文件不是普通文件，停止导入。')
    }
    $bytes = [System.IO.File]::ReadAllBytes($Path)
    $offset = 0
    if ($bytes.Length -ge 3 -and $bytes[0] -eq 0xEF -and $bytes[1] -eq 0xBB -and $bytes[2] -eq 0xBF) { $offset = 3 }
    return $StrictUtf8.GetString($bytes, $offset, $bytes.Length - $offset)
}

# The file's text, or $null when the path does not exist.
function Read-OptionalText {
    param([string]$Path)
    if ($null -eq (Get-PathAttributes $Path)) { return $null }
    return Read-PrivateText $Path
}

function Test-Utf8Mark {
    param([string]$Path)
    $attributes = Get-PathAttributes $Path
    if ($null -eq $attributes -or ($attributes -band [System.IO.FileAttributes]::Directory)) { return $false }
    $stream = [System.IO.File]::OpenRead($Path)
    try {
        $head = New-Object byte[] 3
        $read = $stream.Read($head, 0, 3)
        return ($read -eq 3 -and $head[0] -eq 0xEF -and $head[1] -eq 0xBB -and $head[2] -eq 0xBF)
    } finally {
        $stream.Dispose()
    }
}

function ConvertFrom-ModelJson {
    param([string]$Text, [string]$Step, [string]$Target = '')
    Invoke-ModelStep $Step $Target {
        try {
            return , (ConvertFrom-Json -InputObject $Text)
        } catch {
            throw (New-ModelImportError '内容不是有效的 JSON。')
        }
    }
}

function Test-HasMember {
    param($Object, [string]$Name)
    return ($Object -is [System.Management.Automation.PSCustomObject] -and $null -ne $Object.PSObject.Properties[$Name])
}

function Get-MemberValue {
    param($Object, [string]$Name)
    if (-not (Test-HasMember $Object $Name)) { return $null }
    return , $Object.PSObject.Properties[$Name].Value
}

function ConvertTo-ModelJsonText {
    param($Value)
    if ($Value -is [array] -and $Value.Count -eq 0) { return "[]`n" }
    $json = ConvertTo-Json -InputObject $Value -Depth 100
    return $json.Replace("`r`n", "`n") + "`n"
}

# ---------------------------------------------------------------------------------------------
# Catalogs

function Get-CatalogModels {
    param($Catalog)
    $models = Get-MemberValue $Catalog 'models'
    if ($models -is [array]) { return , $models }
    return $null
}

function Test-ModelCatalogShape {
    param($Catalog)
    $models = Get-CatalogModels $Catalog
    if ($null -eq $models -or $models.Count -eq 0) { throw (New-ModelImportError '模型目录必须包含非空 models 数组。') }
    $seen = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
    foreach ($model in $models) {
        # Direct member access: a function call per model would dominate for large catalogs.
        $slug = $null
        if ($model -is [System.Management.Automation.PSCustomObject]) { $slug = $model.slug }
        if (-not ($slug -is [string]) -or $slug.Length -eq 0 -or -not $seen.Add($slug)) {
            throw (New-ModelImportError '模型目录中有空 ID 或重复 ID。')
        }
    }
}

function Test-NonEmpty {
    param($Value)
    return ($null -ne $Value -and -not ($Value -is [string] -and $Value.Length -eq 0))
}

function Test-ModelCatalog {
    param($Catalog)
    Test-ModelCatalogShape $Catalog
    # The shape test proved every model an object. Its members are looked up directly: a function
    # call per member would cost more than the whole test.
    foreach ($model in (Get-CatalogModels $Catalog)) {
        $members = $model.PSObject.Properties
        $shell = $members['shell_type']
        $visibility = $members['visibility']
        $complete = ($members['display_name'].Value -is [string]) -and
            ($members['supported_reasoning_levels'].Value -is [array]) -and
            $null -ne $shell -and (Test-NonEmpty $shell.Value) -and
            $null -ne $visibility -and (Test-NonEmpty $visibility.Value) -and
            ($members['supported_in_api'].Value -is [bool]) -and
            $null -ne $members['priority'] -and
            ($members['support_verbosity'].Value -is [bool]) -and
            $null -ne $members['truncation_policy'] -and
            ($members['experimental_supported_tools'].Value -is [array])
        if (-not $complete) { throw (New-ModelImportError '模型目录缺少 Codex 必需元数据。') }
        $messages = $members['model_messages']
        $template = $null
        if ($null -ne $messages -and $messages.Value -is [System.Management.Automation.PSCustomObject]) {
            $template = $messages.Value.PSObject.Properties['instructions_template']
        }
        if (-not ($null -ne $template -and $template.Value -is [string]) -and -not ($members['base_instructions'].Value -is [string])) {
            throw (New-ModelImportError '模型目录缺少模型指令。')
        }
    }
}

function Get-Slugs {
    param($Models)
    $slugs = [System.Collections.Generic.List[string]]::new()
    foreach ($model in $Models) { $slugs.Add([string](Get-MemberValue $model 'slug')) }
    return , $slugs
}

function Test-GptSlug {
    param([string]$Slug)
    return $Slug.StartsWith('gpt-', [System.StringComparison]::OrdinalIgnoreCase)
}

# Cuts a version at its first "-" or "+" and reads the rest, or $null.
function ConvertTo-DottedVersion {
    param($Text)
    if (-not ($Text -is [string])) { return $null }
    $core = ($Text -split '[-+]', 2)[0]
    $version = $null
    if ($core -match '^[0-9]+(\.[0-9]+){1,3}$' -and [System.Version]::TryParse($core, [ref]$version)) { return $version }
    return $null
}

function Test-CacheNotOlder {
    param($CacheVersion, [string]$SnapshotVersion)
    $cache = ConvertTo-DottedVersion $CacheVersion
    $snapshot = ConvertTo-DottedVersion $SnapshotVersion
    if ($null -eq $cache -or $null -eq $snapshot) { return $true }
    return ($cache -ge $snapshot)
}

function Test-ModelEntry {
    param($Model)
    $slug = Get-MemberValue $Model 'slug'
    return (($slug -is [string]) -and $slug.Length -gt 0 -and
        ((Get-MemberValue $Model 'display_name') -is [string]) -and
        (Test-NonEmpty (Get-MemberValue $Model 'visibility')))
}

# The official models: the snapshot's, updated from Codex's own cache when it can be read. Each
# entry is @{ Model; FromCache }.
function Get-OfficialModels {
    param($Snapshot, [string]$SnapshotVersion, $CacheText)
    $entries = [System.Collections.Generic.List[object]]::new()
    $index = [System.Collections.Hashtable]::new()
    foreach ($model in (Get-CatalogModels $Snapshot)) {
        $slug = [string](Get-MemberValue $model 'slug')
        if ($RetiredModels -ccontains $slug) { continue }
        $index[$slug] = $entries.Count
        $entries.Add(@{ Model = $model; FromCache = $false })
    }
    $used = $false
    if ($CacheText) {
        $cache = $null
        try { $cache = (ConvertFrom-Json -InputObject $CacheText) } catch { $cache = $null }
        $models = Get-CatalogModels $cache
        if ($null -ne $models) {
            $notOlder = Test-CacheNotOlder (Get-MemberValue $cache 'client_version') $SnapshotVersion
            foreach ($model in $models) {
                if (-not (Test-ModelEntry $model)) { continue }
                $slug = [string]$model.slug
                if ($RetiredModels -ccontains $slug) { continue }
                if (-not $index.ContainsKey($slug)) {
                    $index[$slug] = $entries.Count
                    $entries.Add(@{ Model = $model; FromCache = $true })
                    $used = $true
                } elseif ($notOlder) {
                    $entries[$index[$slug]] = @{ Model = $model; FromCache = $true }
                    $used = $true
                }
            }
        }
    }
    return @{ Entries = $entries; CacheUsed = $used }
}

function Get-ModelEfforts {
    param($Model)
    $efforts = [System.Collections.Generic.List[object]]::new()
    $levels = Get-MemberValue $Model 'supported_reasoning_levels'
    if ($levels -is [array]) {
        foreach ($level in $levels) {
            if ($level -is [string]) { $efforts.Add($level) } else { $efforts.Add((Get-MemberValue $level 'effort')) }
        }
    }
    return , $efforts
}

# Known levels first in their fixed order, then the others as they came.
function Get-OrderedEfforts {
    param($Efforts)
    $seen = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
    $unique = [System.Collections.Generic.List[string]]::new()
    foreach ($effort in $Efforts) {
        if (($effort -is [string]) -and $effort.Length -gt 0 -and $seen.Add($effort)) { $unique.Add($effort) }
    }
    $ordered = [System.Collections.Generic.List[string]]::new()
    foreach ($level in $EffortOrder) { if ($unique -ccontains $level) { $ordered.Add($level) } }
    foreach ($effort in $unique) { if ($EffortOrder -cnotcontains $effort) { $ordered.Add($effort) } }
    return , $ordered
}

# Builds the catalog to write, the desktop effort list and the managed ids.
function Merge-ModelCatalog {
    param($Domestic, $Official, $Existing, [string[]]$RecordIds, $ConfigEfforts)
    Test-ModelCatalog $Domestic
    if ($null -ne $Existing) { Test-ModelCatalogShape $Existing }
    $domesticModels = Get-CatalogModels $Domestic
    $domesticSlugs = Get-Slugs $domesticModels
    $officialBySlug = [System.Collections.Hashtable]::new()
    foreach ($entry in $Official.Entries) { $officialBySlug[[string]$entry.Model.slug] = $entry }

    $owned = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
    foreach ($id in $RecordIds) {
        if (-not $officialBySlug.ContainsKey($id) -and -not (Test-GptSlug $id)) { [void]$owned.Add($id) }
    }
    foreach ($slug in $domesticSlugs) { [void]$owned.Add($slug) }
    foreach ($slug in $RetiredModels) { [void]$owned.Add($slug) }

    $result = [System.Collections.Generic.List[object]]::new()
    $present = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
    if ($null -ne $Existing) {
        foreach ($model in (Get-CatalogModels $Existing)) {
            $slug = [string]$model.slug
            if ($owned.Contains($slug) -or -not $present.Add($slug)) { continue }
            $entry = $officialBySlug[$slug]
            if ($null -ne $entry -and $entry.FromCache) { $result.Add($entry.Model) } else { $result.Add($model) }
        }
    }
    foreach ($entry in $Official.Entries) {
        $slug = [string]$entry.Model.slug
        if (-not $owned.Contains($slug) -and $present.Add($slug)) { $result.Add($entry.Model) }
    }
    foreach ($model in $domesticModels) {
        if ($present.Add([string]$model.slug)) { $result.Add($model) }
    }

    if ($null -ne $Existing) {
        # The other top-level members of the user's catalog survive; only "models" is ours.
        $catalog = [pscustomobject]@{}
        foreach ($property in $Existing.PSObject.Properties) {
            $catalog.PSObject.Properties.Add([System.Management.Automation.PSNoteProperty]::new($property.Name, $property.Value))
        }
        $catalog.models = $result.ToArray()
    } else {
        $catalog = [pscustomobject]@{ models = $result.ToArray() }
    }
    # The GPT models in catalog order: one at least is required, and their efforts seed the list.
    $ignoreCase = [System.StringComparison]::OrdinalIgnoreCase
    $gptModels = [System.Collections.Generic.List[object]]::new()
    foreach ($model in $result) { if (([string]$model.slug).StartsWith('gpt-', $ignoreCase)) { $gptModels.Add($model) } }
    if ($gptModels.Count -eq 0) { throw (New-ModelImportError '未取得 GPT 完整目录，停止导入。') }
    Test-ModelCatalogShape $catalog

    $efforts = [System.Collections.Generic.List[object]]::new()
    if ($null -ne $ConfigEfforts) {
        foreach ($effort in $ConfigEfforts) { $efforts.Add($effort) }
    } else {
        foreach ($model in $gptModels) { $efforts.AddRange((Get-ModelEfforts $model)) }
    }
    foreach ($model in $domesticModels) { $efforts.AddRange((Get-ModelEfforts $model)) }

    return @{ Catalog = $catalog; Efforts = (Get-OrderedEfforts $efforts); Managed = $domesticSlugs }
}

# ---------------------------------------------------------------------------------------------
# config.toml: a statement scanner and two spliced values; the document is never re-serialised.

function New-TomlSyntaxError {
    param([string]$Message, [string]$Text, [int]$Offset)
    $line = 1
    $lineStart = 0
    $at = $Text.IndexOf([char]"`n")
    while ($at -ge 0 -and $at -lt $Offset) {
        $line++
        $lineStart = $at + 1
        $at = $Text.IndexOf([char]"`n", $lineStart)
    }
    $column = $Offset - $lineStart + 1
    return (New-ModelImportError ($Message + ' 第 ' + $line + ' 行，第 ' + $column + ' 列。'))
}

# The offset just after a string opened at $Start, or fails when it is not closed.
function Get-TomlStringEnd {
    param([string]$Text, [int]$Start)
    $quote = $Text[$Start]
    $n = $Text.Length
    $triple = ($Start + 2 -lt $n -and $Text[$Start + 1] -eq $quote -and $Text[$Start + 2] -eq $quote)
    $basic = ($quote -eq [char]'"')
    if ($triple) {
        $i = $Start + 3
        $stops = if ($basic) { [char[]]@('"', '\') } else { [char[]]@("'") }
        while ($true) {
            $j = $Text.IndexOfAny($stops, $i)
            if ($j -lt 0) { throw (New-TomlSyntaxError 'TOML 字符串未闭合。' $Text $Start) }
            if ($Text[$j] -eq [char]'\') { $i = $j + 2; continue }
            if ($j + 2 -lt $n -and $Text[$j + 1] -eq $quote -and $Text[$j + 2] -eq $quote) {
                $end = $j + 3
                $extra = 0
                while ($extra -lt 2 -and $end -lt $n -and $Text[$end] -eq $quote) { $end++; $extra++ }
                return $end
            }
            $i = $j + 1
        }
    }
    $i = $Start + 1
    $stops = if ($basic) { [char[]]@('"', '\', "`n") } else { [char[]]@("'", "`n") }
    while ($true) {
        $j = $Text.IndexOfAny($stops, $i)
        if ($j -lt 0 -or $Text[$j] -eq [char]"`n") { throw (New-TomlSyntaxError 'TOML 字符串未闭合。' $Text $Start) }
        if ($Text[$j] -eq [char]'\') { $i = $j + 2; continue }
        return $j + 1
    }
}

# Cuts the text into statements (Start, End, Code with comments blanked) one significant
# character at a time. Exact but slow in PowerShell: it reports syntax errors where they are and
# blanks the comments of the few statements that need it; Split-TomlText does the bulk.
function Get-TomlStatementsExact {
    param([string]$Text)
    $n = $Text.Length
    $code = [System.Text.StringBuilder]::new($n)
    $records = [System.Collections.Generic.List[object]]::new()
    $stack = [System.Collections.Generic.Stack[char]]::new()
    $special = [char[]]@('#', '"', "'", '[', ']', '{', '}', "`n")
    $start = 0
    $i = 0
    while ($i -lt $n) {
        $j = $Text.IndexOfAny($special, $i)
        if ($j -lt 0) { break }
        $c = $Text[$j]
        if ($c -eq [char]'#') {
            $k = $Text.IndexOf([char]"`n", $j)
            if ($k -lt 0) { $k = $n }
            [void]$code.Append($Text, $i, $j - $i).Append(' ', $k - $j)
            $i = $k
            continue
        }
        if ($c -eq [char]'"' -or $c -eq [char]"'") {
            $end = Get-TomlStringEnd $Text $j
            [void]$code.Append($Text, $i, $end - $i)
            $i = $end
            continue
        }
        [void]$code.Append($Text, $i, $j + 1 - $i)
        $i = $j + 1
        if ($c -eq [char]'[' -or $c -eq [char]'{') {
            $stack.Push($c)
        } elseif ($c -eq [char]']' -or $c -eq [char]'}') {
            $open = if ($c -eq [char]']') { [char]'[' } else { [char]'{' }
            if ($stack.Count -eq 0 -or $stack.Pop() -ne $open) { throw (New-TomlSyntaxError 'TOML 括号不匹配。' $Text $j) }
        } elseif ($stack.Count -eq 0) {
            $records.Add([pscustomobject]@{ Start = $start; End = $i; Code = $code.ToString($start, $i - $start) })
            $start = $i
        }
    }
    if ($i -lt $n) { [void]$code.Append($Text, $i, $n - $i) }
    if ($stack.Count -gt 0) { throw (New-TomlSyntaxError 'TOML 括号未闭合。' $Text $n) }
    if ($start -lt $n) {
        $records.Add([pscustomobject]@{ Start = $start; End = $n; Code = $code.ToString($start, $n - $start) })
    }
    return , $records
}

# One statement: strings, comments, other text, and brackets counted by kind; a line feed ends
# it unless a bracket is open. Cutting a large file this way costs one pass of the regex engine.
$TomlBody = '(?>(?:"""(?:[^"\\]|\\[\s\S]|"(?!""))*""""{0,2}|''''''[\s\S]*?''''''''{0,2}|"(?:[^"\\\n]|\\[\s\S])*"|' +
    '''[^''\n]*''|\#[^\n]*|[^"''\#\[\]{}\n]+|(?<sq>\[)|(?<cu>\{)|(?<-sq>\])|(?<-cu>\})|(?(sq)\n|(?(cu)\n|(?!))))*)' +
    '(?(sq)(?!))(?(cu)(?!))(?:\n|\z)'
$TomlStatement = [System.Text.RegularExpressions.Regex]::new(('\G(?!\z)' + $TomlBody))

# The statements as regex matches (Index, Length, Value). Any text the pattern cannot cut goes
# through the exact scanner, which reports the error where it is.
function Split-TomlText {
    param([string]$Text)
    $records = $TomlStatement.Matches($Text)
    $n = $records.Count
    $end = 0
    if ($n -gt 0) { $end = $records[$n - 1].Index + $records[$n - 1].Length }
    if ($end -ne $Text.Length) {
        [void](Get-TomlStatementsExact $Text)
        throw (New-ModelImportError 'TOML 配置解析结果与文本不一致。')
    }
    if ($Text.IndexOf([char]'{') -ge 0) { Test-TomlBraces $Text $records }
    return , $records
}

# A statement's text with every comment character blanked.
function Get-TomlCode {
    param([string]$Statement)
    if ($Statement.IndexOf([char]'#') -lt 0) { return $Statement }
    return (-join ((Get-TomlStatementsExact $Statement) | ForEach-Object { $_.Code }))
}

function Get-TomlStatements {
    param([string]$Text)
    $records = [System.Collections.Generic.List[object]]::new()
    foreach ($m in (Split-TomlText $Text)) {
        $records.Add([pscustomobject]@{ Start = $m.Index; End = $m.Index + $m.Length; Code = (Get-TomlCode $m.Value) })
    }
    return , $records
}

$TomlKeyPart = [System.Text.RegularExpressions.Regex]::new(
    '\G[ \t]*(?:"((?:[^"\\\r\n]|\\.)*)"|''([^''\r\n]*)''|([A-Za-z0-9_-]+))[ \t]*')

function Get-TomlKeyParts {
    param([string]$Key)
    if ($Key.Trim().Length -eq 0) { throw (New-ModelImportError '空 TOML 字段。') }
    $parts = [System.Collections.Generic.List[string]]::new()
    $pos = 0
    while ($true) {
        $m = $TomlKeyPart.Match($Key, $pos)
        if (-not $m.Success) { throw (New-ModelImportError '无法识别 TOML 字段或配置段。') }
        if ($m.Groups[1].Success) { $parts.Add((Get-TomlString $m.Groups[1].Value -Quoted)) }
        elseif ($m.Groups[2].Success) { $parts.Add($m.Groups[2].Value) }
        else { $parts.Add($m.Groups[3].Value) }
        $pos = $m.Index + $m.Length
        if ($pos -eq $Key.Length) { return , $parts }
        if ($Key[$pos] -ne [char]'.') { throw (New-ModelImportError 'TOML 字段路径无效。') }
        $pos++
    }
}

$TomlEscape = [System.Text.RegularExpressions.Regex]::new('\\(u[0-9A-Fa-f]{4}|U[0-9A-Fa-f]{8}|[btnfr"\\/e])')

# Decodes the inside of a basic string the way JSON reads it, plus TOML's \e and \U escapes.
function ConvertFrom-TomlEscapes {
    param([string]$Inner)
    if ($Inner.Contains('\')) {
        $rest = $TomlEscape.Replace($Inner, '')
        if ($rest.Contains('\')) { throw (New-ModelImportError 'TOML 字符串格式无效。') }
    }
    foreach ($m in [regex]::Matches($Inner, '\\U([0-9A-Fa-f]{8})')) {
        $point = [Convert]::ToInt64($m.Groups[1].Value, 16)
        if ($point -gt 0x10FFFF -or ($point -ge 0xD800 -and $point -le 0xDFFF)) { throw (New-ModelImportError 'TOML 字符串格式无效。') }
    }
    return $TomlEscape.Replace($Inner, {
            param($m)
            $escape = $m.Groups[1].Value
            switch -CaseSensitive ($escape.Substring(0, 1)) {
                'b' { return [string][char]8 }
                't' { return "`t" }
                'n' { return "`n" }
                'f' { return [string][char]12 }
                'r' { return "`r" }
                'e' { return [string][char]27 }
                'u' { return [string][char][Convert]::ToInt32($escape.Substring(1), 16) }
                'U' { return [char]::ConvertFromUtf32([Convert]::ToInt32($escape.Substring(1), 16)) }
            }
            return $escape
        })
}

# Decodes a single-line TOML string. -Quoted decodes the inside of a basic-quoted key.
function Get-TomlString {
    param([string]$Raw, [switch]$Quoted)
    if ($Quoted) { $value = '"' + $Raw + '"' } else { $value = $Raw.Trim() }
    if ($value -match "^'[^'\r\n]*'$") { return $value.Substring(1, $value.Length - 2) }
    if ($value -match '^"(?:[^"\\\r\n]|\\[^\r\n])*"$') {
        return (ConvertFrom-TomlEscapes $value.Substring(1, $value.Length - 2))
    }
    throw (New-ModelImportError '模型目录、默认模型等目标字段须使用单行 TOML 字符串。')
}

$TomlArrayItem = [System.Text.RegularExpressions.Regex]::new(
    '\G\s*("(?:[^"\\\r\n]|\\[^\r\n])*"|''[^''\r\n]*'')\s*(,|$)')

function Get-TomlStringArray {
    param([string]$Raw)
    $value = $Raw.Trim()
    if (-not ($value.StartsWith('[') -and $value.EndsWith(']'))) { throw (New-ModelImportError '桌面推理档位必须是字符串数组。') }
    $inner = $value.Substring(1, $value.Length - 2)
    $items = [System.Collections.Generic.List[string]]::new()
    $pos = 0
    while ($inner.Substring($pos).Trim().Length -gt 0) {
        $m = $TomlArrayItem.Match($inner, $pos)
        if (-not $m.Success) { throw (New-ModelImportError '桌面推理档位必须是字符串数组。') }
        $items.Add((Get-TomlString $m.Groups[1].Value))
        $pos = $m.Index + $m.Length
    }
    return , $items
}

function ConvertTo-TomlString {
    param([string]$Text)
    $control = $Text -match '[\x00-\x1f\x7f]'
    if ($Text.Contains('\') -and -not $Text.Contains("'") -and -not $control) { return "'" + $Text + "'" }
    $body = [regex]::Replace($Text, '[\\"\x00-\x1f\x7f]', {
            param($m)
            $c = $m.Value[0]
            if ($c -eq [char]'\') { return '\\' }
            if ($c -eq [char]'"') { return '\"' }
            return ('\u{0:x4}' -f [int]$c)
        })
    return '"' + $body + '"'
}

function ConvertTo-TomlStringArray {
    param([string[]]$Items)
    if ($null -eq $Items -or $Items.Count -eq 0) { return '[]' }
    return '[' + (($Items | ForEach-Object { ConvertTo-TomlString $_ }) -join ',') + ']'
}

$TomlTrim = [char[]]@(' ', "`r", "`n", "`t", [char]0xFEFF)
$TomlPart = '(?<p>"(?:[^"\\\r\n]|\\.)*"|''[^''\r\n]*''|[A-Za-z0-9_-]+)'
$TomlPath = $TomlPart + '(?:[ \t]*\.[ \t]*' + $TomlPart + ')*'
$TomlKeyFast = [System.Text.RegularExpressions.Regex]::new('^[ \t\uFEFF]*' + $TomlPath + '[ \t]*=')
$TomlHeaderFast = [System.Text.RegularExpressions.Regex]::new(
    '^(?<o>\[\[?)[ \t]*' + $TomlPath + '[ \t]*(?<c>\]\]?)[ \t]*(?:#.*)?$')
# A run of plain statements, then at most one other statement. Plain: blank or comment lines,
# keys with a plain path, and headers of ordinary tables (bare first part, not "desktop" alone,
# not "profiles"). In an ordinary table no key can be a target or a profile's catalog.
$TomlPlainPart = '(?:"(?:[^"\\\r\n]|\\.)*"|''[^''\r\n]*''|[A-Za-z0-9_-]+)'
$TomlPlainPath = $TomlPlainPart + '(?:[ \t]*\.[ \t]*' + $TomlPlainPart + ')*'
$TomlPlainScope = '[ \t]*(?!desktop[ \t]*\]|profiles[ \t]*[.\]])[A-Za-z0-9_-]+(?:[ \t]*\.[ \t]*' + $TomlPlainPart + ')*[ \t]*'
$TomlLineEnd = '[ \t]*(?:\#[^\n]*)?\r?(?:\n|\z)'
$TomlRun = [System.Text.RegularExpressions.Regex]::new(
    ('\G(?!\z)(?<run>(?:(?!\z)[ \t\r]*(?:\#[^\n]*)?(?:\n|\z)|[ \t\uFEFF]*' + $TomlPlainPath + '[ \t]*=' + $TomlBody +
    '|[ \t]*\[(?!\[)' + $TomlPlainScope + '\]' + $TomlLineEnd + '|[ \t]*\[\[' + $TomlPlainScope + '\]\]' + $TomlLineEnd +
    ')*)(?<stmt>(?!\z)' + $TomlBody + ')?'))
$TomlKeyBeforeEquals = [System.Text.RegularExpressions.Regex]::new(
    '^((?:[^"''=]|"(?:[^"\\\n]|\\.)*"|''[^''\n]*'')*?)=')

# A key segment as a fast match captured it, decoded.
function Get-KeySegmentText {
    param([string]$Segment)
    if ($Segment[0] -eq [char]'"') {
        $Segment = $Segment.Substring(1, $Segment.Length - 2)
        if ($Segment.IndexOf([char]'\') -ge 0) { $Segment = ConvertFrom-TomlEscapes $Segment }
    } elseif ($Segment[0] -eq [char]"'") {
        $Segment = $Segment.Substring(1, $Segment.Length - 2)
    }
    return $Segment
}

function Get-TomlHeaderScope {
    param([string]$Code)
    $double = $Code.StartsWith('[[')
    $width = if ($double) { 2 } else { 1 }
    $close = if ($double) { ']]' } else { ']' }
    if ($Code.Length -lt 2 * $width + 1 -or -not $Code.EndsWith($close)) { throw (New-ModelImportError 'TOML 配置段无效。') }
    $inner = $Code.Substring($width, $Code.Length - 2 * $width)
    if ($inner.StartsWith('[') -or $inner.EndsWith(']')) { throw (New-ModelImportError 'TOML 配置段无效。') }
    return @{ Parts = (Get-TomlKeyParts $inner); Array = $double }
}

# Applies one header statement to the scope in $State.
function Read-TomlHeader {
    param($Info, $State, [string]$Raw, [string]$Trimmed, [int]$Offset)
    $m = $TomlHeaderFast.Match($Trimmed)
    if ($m.Success -and $m.Groups['o'].Length -eq $m.Groups['c'].Length) {
        $captures = $m.Groups['p'].Captures
        $State.Count = $captures.Count
        $State.First = Get-KeySegmentText $captures[0].Value
        $array = ($m.Groups['o'].Length -eq 2)
    } else {
        $header = Get-TomlHeaderScope ((Get-TomlCode $Raw).Trim($TomlTrim))
        $State.Count = $header.Parts.Count
        $State.First = $header.Parts[0]
        $array = $header.Array
    }
    Set-TomlScope $Info $State $array $Raw $Offset
}

function Set-TomlScope {
    param($Info, $State, [bool]$Array, [string]$Raw, [int]$Offset)
    $State.Desktop = ($State.Count -eq 1 -and $State.First -ceq 'desktop')
    $State.Plain = ($State.Count -gt 0 -and -not $State.Desktop -and $State.First -cne 'profiles')
    if ($Info.FirstHeaderStart -lt 0) { $Info.FirstHeaderStart = $Offset }
    if ($State.Desktop) {
        if ($Array -or $Info.DesktopEnd -ge 0) { throw (New-ModelImportError 'desktop 配置段重复或格式无效。') }
        $Info.DesktopEnd = $Offset + $Raw.Length
        $Info.DesktopEndsLine = $Raw.EndsWith("`n")
    }
}

# Applies one statement at $Offset of the text to the configuration info.
function Read-TomlStatement {
    param($Info, $State, [string]$Raw, [int]$Offset)
    $trimmed = $Raw.Trim($TomlTrim)
    # A statement that begins with "#" is one comment: a comment cannot open a bracket.
    if ($trimmed.Length -eq 0 -or $trimmed[0] -eq [char]'#') { return }
    if ($trimmed[0] -eq [char]'[') { Read-TomlHeader $Info $State $Raw $trimmed $Offset; return }
    $code = $null
    $m = $TomlKeyFast.Match($Raw)
    if ($m.Success) {
        $captures = $m.Groups['p'].Captures
        $count = $captures.Count
        $first = Get-KeySegmentText $captures[0].Value
        $last = Get-KeySegmentText $captures[$count - 1].Value
    } else {
        $code = Get-TomlCode $Raw
        $m = $TomlKeyBeforeEquals.Match($code)
        if (-not $m.Success) { throw (New-ModelImportError 'TOML 配置行无效。') }
        $parts = Get-TomlKeyParts $m.Groups[1].Value.TrimStart([char]0xFEFF)
        $count = $parts.Count
        $first = $parts[0]
        $last = $parts[$count - 1]
    }
    if ($State.Count -eq 0 -and $first -ceq 'desktop') {
        if ($count -eq 1) { $Info.DesktopInline = $true } else { $Info.DesktopDotted = $true }
    }
    $pathFirst = if ($State.Count -gt 0) { $State.First } else { $first }
    if ($State.Count + $count -gt 1 -and $pathFirst -ceq 'profiles' -and $last -ceq 'model_catalog_json') {
        throw (New-ModelImportError 'profile 中另有 model_catalog_json；请先统一目录配置再导入。')
    }
    $target = ''
    if ($State.Count -eq 0 -and $count -eq 1 -and $first -ceq 'model_catalog_json') { $target = 'model_catalog_json' }
    if ($last -ceq 'enabled-reasoning-efforts' -and (($State.Desktop -and $count -eq 1) -or
            ($State.Count -eq 0 -and $count -eq 2 -and $first -ceq 'desktop'))) {
        $target = 'desktop.enabled-reasoning-efforts'
    }
    if (-not $target) { return }
    if ($Info.Edits.ContainsKey($target)) { throw (New-ModelImportError '目标 TOML 字段重复。') }
    if ($null -eq $code) { $code = Get-TomlCode $Raw }
    $valueStart = $m.Index + $m.Length
    while ($valueStart -lt $code.Length -and ($code[$valueStart] -eq [char]' ' -or $code[$valueStart] -eq [char]"`t")) {
        $valueStart++
    }
    $valueEnd = $code.TrimEnd($TomlTrim).Length
    if ($valueEnd -le $valueStart) { throw (New-ModelImportError ('TOML 字段 ' + $target + ' 缺少值。')) }
    $Info.Values[$target] = $code.Substring($valueStart, $valueEnd - $valueStart)
    $Info.Edits[$target] = @{ Start = $Offset + $valueStart; End = $Offset + $valueEnd }
}

# Fails with the exact scanner's error when one of the statements (matches of $TomlStatement in
# $Text) closes its brackets out of order: the fast pattern counts them by kind only.
function Test-TomlBraces {
    param([string]$Text, $Statements)
    foreach ($s in $Statements) {
        if ($s.Value.IndexOf([char]'{') -lt 0) { continue }
        try { [void](Get-TomlStatementsExact $s.Value) } catch { [void](Get-TomlStatementsExact $Text); throw }
    }
}

# Reads the statements: the scope of every table, the two target values and where missing ones go
# (offsets in the text). Plain runs inside ordinary tables are passed over by the regex engine;
# PowerShell sees the root, the desktop and profile tables and anything unusual, which takes the
# exact route and gives the precise error.
function Get-ConfigInfo {
    param([string]$Text)
    $info = @{ Values = @{}; Edits = @{}; FirstHeaderStart = -1; DesktopEnd = -1; DesktopEndsLine = $true;
        DesktopInline = $false; DesktopDotted = $false; Length = $Text.Length }
    $state = @{ Count = 0; First = ''; Desktop = $false; Plain = $false }
    $covered = 0
    foreach ($m in $TomlRun.Matches($Text)) {
        if ($m.Index -ne $covered -or $m.Length -eq 0) { break }
        $covered = $m.Index + $m.Length
        if ($m.Value.IndexOf([char]'{') -ge 0) { Test-TomlBraces $Text $TomlStatement.Matches($m.Value) }
        $run = $m.Groups['run']
        if ($run.Length -gt 0 -and -not $state.Plain) {
            # Once a plain header makes the scope ordinary, the rest of the run is plain too.
            foreach ($s in $TomlStatement.Matches($run.Value)) {
                Read-TomlStatement $info $state $s.Value ($run.Index + $s.Index)
                if ($state.Plain) { break }
            }
        }
        $statement = $m.Groups['stmt']
        if (-not $statement.Success) { continue }
        Read-TomlStatement $info $state $statement.Value $statement.Index
    }
    if ($covered -ne $Text.Length) {
        [void](Get-TomlStatementsExact $Text)
        throw (New-ModelImportError 'TOML 配置解析结果与文本不一致。')
    }
    if ($info.DesktopInline) { throw (New-ModelImportError 'desktop 使用内联表；请改为 [desktop] 配置段后导入。') }
    return $info
}

# The text with model_catalog_json and the desktop effort list set, every other byte kept. The
# changes are spliced at their offsets, so a large file is copied in a few pieces.
function Set-ModelConfig {
    param([string]$Text, $Info, [string]$CatalogPath, [string[]]$Efforts)
    if ($null -eq $Efforts) { $Efforts = @() }
    $break = if ($Text.Contains("`r`n")) { "`r`n" } else { "`n" }
    if ($Info.Length -ne $Text.Length) { throw (New-ModelImportError 'TOML 配置解析结果与文本不一致。') }
    $values = @{ 'model_catalog_json' = (ConvertTo-TomlString $CatalogPath);
        'desktop.enabled-reasoning-efforts' = (ConvertTo-TomlStringArray $Efforts) }
    # Changes as (offset, length replaced, text), applied in offset order.
    $changes = [System.Collections.Generic.List[object]]::new()
    foreach ($key in $values.Keys) {
        if (-not $Info.Edits.ContainsKey($key)) { continue }
        $edit = $Info.Edits[$key]
        $changes.Add(@($edit.Start, ($edit.End - $edit.Start), $values[$key]))
    }
    $rootLines = [System.Collections.Generic.List[string]]::new()
    if (-not $Info.Edits.ContainsKey('model_catalog_json')) { $rootLines.Add('model_catalog_json = ' + $values['model_catalog_json']) }
    $block = ''
    if (-not $Info.Edits.ContainsKey('desktop.enabled-reasoning-efforts')) {
        $line = 'enabled-reasoning-efforts = ' + $values['desktop.enabled-reasoning-efforts']
        if ($Info.DesktopEnd -ge 0) {
            $insert = $line + $break
            if (-not $Info.DesktopEndsLine) { $insert = $break + $insert }
            $changes.Add(@($Info.DesktopEnd, 0, $insert))
        } elseif ($Info.DesktopDotted) {
            $rootLines.Add('desktop.' + $line)
        } else {
            $block = '[desktop]' + $break + $line + $break
        }
    }
    $root = ''
    if ($rootLines.Count -gt 0) { $root = ($rootLines -join $break) + $break }
    if ($root -and $Info.FirstHeaderStart -ge 0) {
        $changes.Add(@($Info.FirstHeaderStart, 0, $root))
        $root = ''
    }
    $out = [System.Text.StringBuilder]::new($Text.Length + 256)
    $done = 0
    foreach ($change in @($changes | Sort-Object { $_[0] })) {
        [void]$out.Append($Text, $done, $change[0] - $done).Append($change[2])
        $done = $change[0] + $change[1]
    }
    [void]$out.Append($Text, $done, $Text.Length - $done)
    $end = $root
    if ($block) {
        if ($Text.Length -gt 0 -or $end.Length -gt 0) { $end += $break }
        $end += $block
    }
    if ($end.Length -gt 0 -and $out.Length -gt 0 -and $out[$out.Length - 1] -ne [char]"`n") { [void]$out.Append($break) }
    [void]$out.Append($end)
    $result = $out.ToString()

    $check = Get-ConfigInfo $result
    $ok = $check.Values.ContainsKey('model_catalog_json') -and $check.Values.ContainsKey('desktop.enabled-reasoning-efforts')
    if ($ok) {
        $ok = [string]::Equals((Get-TomlString $check.Values['model_catalog_json']), $CatalogPath) -and
            [string]::Equals(((Get-TomlStringArray $check.Values['desktop.enabled-reasoning-efforts']) -join ','), ($Efforts -join ','))
    }
    if (-not $ok) { throw (New-ModelImportError '写入后的配置字段与预期不一致，已停止。') }
    return $result
}

# ---------------------------------------------------------------------------------------------
# Writing: stage every file, check it, back up what it replaces, then commit config.toml last so
# that it never names a catalog that was not written.

function New-RunId {
    return (Get-Date).ToString('yyyyMMddHHmmss') + '.' + [guid]::NewGuid().ToString('N')
}

function Write-StagedText {
    param([string]$Path, [string]$Text, [bool]$Mark)
    $bytes = ([System.Text.UTF8Encoding]::new($false)).GetBytes($Text)
    $stream = [System.IO.FileStream]::new($Path, [System.IO.FileMode]::CreateNew, [System.IO.FileAccess]::Write)
    try {
        if ($Mark) { $stream.Write([byte[]](0xEF, 0xBB, 0xBF), 0, 3) }
        $stream.Write($bytes, 0, $bytes.Length)
    } finally {
        $stream.Dispose()
    }
}

function Backup-ModelFile {
    param([string]$Path, [string]$BackupPath)
    [System.IO.File]::Copy($Path, $BackupPath, $false)
}

function Move-ModelFile {
    param([string]$Staged, [string]$Path)
    if ($null -ne (Get-PathAttributes $Path)) {
        [System.IO.File]::Replace($Staged, $Path, [NullString]::Value)
    } else {
        [System.IO.File]::Move($Staged, $Path)
    }
}

function Test-StagedText {
    param([string]$Kind, [string]$Text, [string]$Path)
    Invoke-ModelStep '校验暂存文件' $Path {
        switch ($Kind) {
            'catalog' { Test-ModelCatalogShape (ConvertFrom-ModelJson $Text '解析暂存模型目录' $Path) }
            'record' { [void](ConvertFrom-ModelJson $Text '解析暂存管理记录' $Path) }
            'config' { [void](Split-TomlText $Text) }
        }
    }
}

# Files: a list of @{ Path; Text; Kind } with Kind 'catalog', 'record' or 'config' (last).
# ConfigBefore: the text config.toml had when the run read it, $null when it was missing.
function Write-ModelFiles {
    param($Files, $ConfigBefore)
    $runId = New-RunId
    $staged = [System.Collections.Generic.List[string]]::new()
    try {
        foreach ($file in $Files) {
            $file.Staged = $file.Path + '.tmp.' + $runId
            $file.Mark = Test-Utf8Mark $file.Path
            Invoke-ModelStep '写入暂存文件' $file.Staged {
                $staged.Add($file.Staged)
                Write-StagedText $file.Staged $file.Text $file.Mark
                $file.ReadBack = Read-PrivateText $file.Staged
            }
            # A file read back exactly as written was checked before it was written: the catalog's
            # shape on the merged objects, the config when it was made (a rescan of a large file
            # is costly). Anything else is checked as it now stands.
            if (-not [string]::Equals($file.ReadBack, $file.Text)) {
                Test-StagedText $file.Kind $file.ReadBack $file.Staged
            }
        }
        foreach ($file in $Files) {
            if ($file.Kind -eq 'config') {
                # Texts are compared by their characters: -ceq compares by culture, which passes over
                # characters such as U+200B, so a change made of them would go unseen.
                $now = Read-OptionalText $file.Path
                if (($null -eq $now) -ne ($null -eq $ConfigBefore) -or ($null -ne $now -and -not [string]::Equals($now, $ConfigBefore))) {
                    throw (New-ModelImportError '配置在导入过程中被修改，请重新运行。' -Target $file.Path)
                }
            }
            if ($null -ne (Get-PathAttributes $file.Path)) {
                $backup = $file.Path + '.bak.' + $runId
                Invoke-ModelStep '备份原文件' $backup { Backup-ModelFile $file.Path $backup }
            }
        }
        foreach ($file in $Files) {
            Invoke-ModelStep '提交导入文件' $file.Path { Move-ModelFile $file.Staged $file.Path }
        }
    } finally {
        foreach ($path in $staged) {
            try { if ([System.IO.File]::Exists($path)) { [System.IO.File]::Delete($path) } } catch { }
        }
    }
}

# ---------------------------------------------------------------------------------------------
# Import and uninstall

function Resolve-CodexHome {
    param([string]$Path)
    if (-not $Path) { $Path = $env:CODEX_HOME }
    if (-not $Path) { $Path = Join-Path $HOME '.codex' }
    $full = $ExecutionContext.SessionState.Path.GetUnresolvedProviderPathFromPSPath($Path)
    return [System.IO.Path]::GetFullPath($full)
}

function Resolve-CatalogPath {
    param([string]$Raw, [string]$CodexHome)
    $path = Get-TomlString $Raw
    if ($path.StartsWith('~/') -or $path.StartsWith('~\')) { $path = Join-Path $HOME $path.Substring(2) }
    if (-not [System.IO.Path]::IsPathRooted($path)) { $path = Join-Path $CodexHome $path }
    return [System.IO.Path]::GetFullPath($path)
}

# The owned ids of the ownership record: a hint only, so anything unreadable gives none.
function Read-ManagedIds {
    param([string]$Path)
    $ids = [System.Collections.Generic.List[string]]::new()
    $text = Read-OptionalText $Path
    if ($null -eq $text) { return , $ids }
    try { $wrapped = (ConvertFrom-Json -InputObject ('{"ids":' + $text + '}')) } catch { return , $ids }
    if (-not ($wrapped.ids -is [array])) { return , $ids }
    foreach ($id in $wrapped.ids) {
        if (($id -is [string]) -and $id.Length -gt 0) { $ids.Add($id) }
    }
    return , $ids
}

function Read-ModelCache {
    param([string]$Path)
    try {
        return (Invoke-ModelStep '读取本地模型缓存' $Path { Read-OptionalText $Path })
    } catch {
        return $null
    }
}

# Reads the catalog config.toml names, else our own earlier output, else $null.
function Read-ExistingCatalog {
    param($Info, [string]$CodexHome)
    if ($Info.Values.ContainsKey('model_catalog_json')) {
        $raw = $Info.Values['model_catalog_json']
        $path = Invoke-ModelStep '解析原模型目录路径' (Join-Path $CodexHome 'config.toml') { Resolve-CatalogPath $raw $CodexHome }
        $text = Invoke-ModelStep '读取原模型目录' $path { Read-OptionalText $path }
        if ($null -ne $text) { return , (ConvertFrom-ModelJson $text '解析原模型目录' $path) }
    }
    $path = Join-Path $CodexHome $CatalogName
    $text = Invoke-ModelStep '读取原输出模型目录' $path { Read-OptionalText $path }
    if ($null -ne $text) { return , (ConvertFrom-ModelJson $text '解析原输出模型目录' $path) }
    return $null
}

function Invoke-ModelImport {
    param([string]$CodexHome, $Domestic, $Official, [string]$OfficialVersion)
    Invoke-ModelStep '创建 Codex 配置目录' $CodexHome {
        if (-not [System.IO.Directory]::Exists($CodexHome)) { [void][System.IO.Directory]::CreateDirectory($CodexHome) }
    }
    $configPath = Join-Path $CodexHome 'config.toml'
    $configText = Invoke-ModelStep '读取 Codex 配置' $configPath { Read-OptionalText $configPath }
    $text = $configText
    if ($null -eq $text) { $text = '' }
    # The scan reads the desktop effort list too, so a list that is no list of strings is the
    # config's failure, not the merge's.
    $parsed = Invoke-ModelStep '解析 Codex 配置' $configPath {
        $scanned = Get-ConfigInfo $text
        $efforts = $null
        if ($scanned.Values.ContainsKey('desktop.enabled-reasoning-efforts')) {
            $efforts = Get-TomlStringArray $scanned.Values['desktop.enabled-reasoning-efforts']
        }
        @{ Info = $scanned; Efforts = $efforts }
    }
    $info = $parsed.Info
    $existing = Read-ExistingCatalog $info $CodexHome
    $managedPath = Join-Path $CodexHome $ManagedName
    $ids = Invoke-ModelStep '读取已管理模型记录' $managedPath { Read-ManagedIds $managedPath }
    $cacheText = Read-ModelCache (Join-Path $CodexHome $CacheName)
    $officialModels = Get-OfficialModels $Official $OfficialVersion $cacheText
    $merged = Invoke-ModelStep '校验并合并模型元数据' '' {
        Merge-ModelCatalog $Domestic $officialModels $existing ([string[]]$ids) $parsed.Efforts
    }
    $catalogPath = Join-Path $CodexHome $CatalogName
    $newConfig = Invoke-ModelStep '合并模型目录指向和桌面档位' $configPath {
        Set-ModelConfig $text $info $catalogPath ([string[]]$merged.Efforts)
    }
    Invoke-ModelStep '写入并校验导入结果' $CodexHome {
        $files = @(
            @{ Path = $catalogPath; Text = (ConvertTo-ModelJsonText $merged.Catalog); Kind = 'catalog' },
            @{ Path = $managedPath; Text = (ConvertTo-ModelJsonText ([string[]]$merged.Managed)); Kind = 'record' },
            @{ Path = $configPath; Text = $newConfig; Kind = 'config' })
        Write-ModelFiles $files $configText
    }
    return @{ Count = $merged.Managed.Count; CacheUsed = $officialModels.CacheUsed }
}

# Whether config.toml points at our output catalog; an unreadable config counts as yes.
function Test-CatalogInUse {
    param([string]$CodexHome)
    try {
        $configPath = Join-Path $CodexHome 'config.toml'
        $text = Invoke-ModelStep '读取 Codex 配置' $configPath { Read-OptionalText $configPath }
        if ($null -eq $text) { return $false }
        $info = Get-ConfigInfo $text
        if (-not $info.Values.ContainsKey('model_catalog_json')) { return $false }
        $path = Resolve-CatalogPath $info.Values['model_catalog_json'] $CodexHome
        return [string]::Equals($path, (Join-Path $CodexHome $CatalogName), [System.StringComparison]::OrdinalIgnoreCase)
    } catch {
        return $true
    }
}

# Returns 'none', 'unused' or 'removed'.
function Remove-ImportedModels {
    param([string]$CodexHome, $Domestic)
    $catalogPath = Join-Path $CodexHome $CatalogName
    $text = Invoke-ModelStep '读取原导入模型目录' $catalogPath { Read-OptionalText $catalogPath }
    if ($null -eq $text) { return 'none' }
    $catalog = ConvertFrom-ModelJson $text '解析原导入模型目录' $catalogPath
    Invoke-ModelStep '校验原导入模型目录' $catalogPath { Test-ModelCatalogShape $catalog }
    $managedPath = Join-Path $CodexHome $ManagedName
    $ids = Invoke-ModelStep '读取已管理模型记录' $managedPath { Read-ManagedIds $managedPath }
    $owned = [System.Collections.Generic.HashSet[string]]::new([System.StringComparer]::Ordinal)
    foreach ($id in $ids) { if (-not (Test-GptSlug $id)) { [void]$owned.Add($id) } }
    foreach ($slug in (Get-Slugs (Get-CatalogModels $Domestic))) { [void]$owned.Add($slug) }
    $kept = [System.Collections.Generic.List[object]]::new()
    foreach ($model in $catalog.models) {
        if (-not $owned.Contains([string](Get-MemberValue $model 'slug'))) { $kept.Add($model) }
    }
    if ($kept.Count -eq $catalog.models.Count) { return 'none' }
    $catalog.models = $kept.ToArray()
    Invoke-ModelStep '校验卸载后的模型目录' $catalogPath { Test-ModelCatalogShape $catalog }
    $inUse = Test-CatalogInUse $CodexHome
    Invoke-ModelStep '写入并校验卸载结果' $CodexHome {
        $files = @(
            @{ Path = $catalogPath; Text = (ConvertTo-ModelJsonText $catalog); Kind = 'catalog' },
            @{ Path = $managedPath; Text = "[]`n"; Kind = 'record' })
        Write-ModelFiles $files $null
    }
    if ($inUse) { return 'removed' }
    return 'unused'
}

# ---------------------------------------------------------------------------------------------
# Running clients, only closed when the script runs by hand

# The processes of this Windows session named codex or chatgpt, each @{ Id; Name; Own } where Own
# marks this script's own chain of processes.
function Get-ClientProcesses {
    $all = @(Get-CimInstance -ClassName Win32_Process -Property ProcessId, ParentProcessId, Name, SessionId)
    $byId = @{}
    foreach ($p in $all) { $byId[[int]$p.ProcessId] = $p }
    $chain = @{}
    $id = $PID
    while ($byId.ContainsKey($id) -and -not $chain.ContainsKey($id)) {
        $chain[$id] = $true
        $id = [int]$byId[$id].ParentProcessId
    }
    $session = (Get-Process -Id $PID).SessionId
    $clients = @()
    foreach ($p in $all) {
        $name = [System.IO.Path]::GetFileNameWithoutExtension([string]$p.Name).ToLowerInvariant()
        if (($name -eq 'codex' -or $name -eq 'chatgpt') -and $p.SessionId -eq $session) {
            $clients += @{ Id = [int]$p.ProcessId; Name = $name; Own = $chain.ContainsKey([int]$p.ProcessId) }
        }
    }
    return , $clients
}

# Stops the clients and reports which kinds were found and whether any was left running.
function Close-CodexClients {
    $result = @{ Kinds = @(); Left = $false }
    try {
        $clients = Get-ClientProcesses
        $result.Kinds = @($clients | ForEach-Object { $_.Name } | Sort-Object -Unique)
        $others = @($clients | Where-Object { -not $_.Own })
        if ($others.Count -lt $clients.Count) { $result.Left = $true }
        foreach ($client in $others) {
            try { Stop-Process -Id $client.Id -Force -ErrorAction Stop } catch { $result.Left = $true }
        }
        $running = $others
        for ($try = 0; $try -lt 11; $try++) {
            if ($try -gt 0) { Start-Sleep -Milliseconds 500 }
            $running = @($running | Where-Object { $null -ne (Get-Process -Id $_.Id -ErrorAction SilentlyContinue) })
            if ($running.Count -eq 0) { break }
        }
        if ($running.Count -gt 0) { $result.Left = $true }
    } catch {
        $result.Left = $true
    }
    return $result
}

function Format-ClientReport {
    param($Result)
    $codex = $Result.Kinds -contains 'codex'
    $chatgpt = $Result.Kinds -contains 'chatgpt'
    if (-not $codex -and -not $chatgpt -and -not $Result.Left) { return '当前未检测到 ChatGPT/Codex CLI 运行，请启动软件后进行测试。' }
    $clients = 'ChatGPT 软件和 Codex'
    if ($chatgpt -and -not $codex) { $clients = 'ChatGPT 软件' }
    if ($codex -and -not $chatgpt) { $clients = 'Codex' }
    if ($Result.Left) { return "未能自动关闭 ${clients}，请重启电脑后，重新打开并新建对话测试，如有问题请联系网站客服。" }
    return "已自动关闭 ${clients}，请重新打开并新建对话测试，如有问题请联系网站客服。"
}

# ---------------------------------------------------------------------------------------------
# Entry

# Replaces the built-in catalogs with an online catalog file's.
function Read-CatalogFile {
    param([string]$Path)
    $text = Invoke-ModelStep '读取新版目录' $Path { Read-PrivateText $Path }
    $file = ConvertFrom-ModelJson $text '读取新版目录' $Path
    $official = Get-MemberValue $file 'official_version'
    $schema = Get-MemberValue $file 'schema'
    if (-not (($schema -is [int] -or $schema -is [long]) -and $schema -eq 1) -or -not ($official -is [string]) -or $official -notmatch $VersionPattern) {
        throw (New-ModelImportError '新版模型目录格式不兼容。')
    }
    $domestic = Get-MemberValue $file 'domestic'
    $snapshot = Get-MemberValue $file 'official'
    Test-ModelCatalog $domestic
    Test-ModelCatalog $snapshot
    return @{ Domestic = $domestic; Official = $snapshot; Version = $official }
}

# Where the lines the assistant reads go. Run with its output redirected (as the assistant runs it),
# the script writes them as UTF-8 itself: Windows PowerShell's console host keeps the console's code
# page of its start for Write-Host (936 on Chinese Windows), whatever the output encoding says later.
# In a console, or loaded for its functions, Write-Host shows them correctly.
$script:ReportWriter = $null
function Open-ReportWriter {
    if (-not [Console]::IsOutputRedirected) { return }
    $script:ReportWriter = [System.IO.StreamWriter]::new([Console]::OpenStandardOutput(), ([System.Text.UTF8Encoding]::new($false)))
    $script:ReportWriter.AutoFlush = $true
}
function Write-Report {
    param([string]$Text, [string]$Color = '')
    if ($null -ne $script:ReportWriter) { $script:ReportWriter.WriteLine($Text); return }
    if ($Color) { Write-Host $Text -ForegroundColor $Color } else { Write-Host $Text }
}

function Invoke-Installer {
    param([string]$CodexHome, $Data)
    if ($env:OS -ne 'Windows_NT') { throw (New-ModelImportError '这个脚本用于 Windows；macOS 请运行 codex-models.sh。') }
    $CodexHome = Resolve-CodexHome $CodexHome
    if ($Uninstall) {
        if (-not $KeepClientsOpen) { Write-Report '移除当前启用目录中的国产模型后会自动关闭 ChatGPT/Codex，运行中的任务会中断。' }
        $outcome = Remove-ImportedModels $CodexHome $Data.Domestic
        if ($outcome -eq 'none') { Write-Report '没有需要移除的国产模型，软件未关闭。'; return }
        if ($outcome -eq 'unused') { Write-Report '已清理原导入目录；软件未关闭。'; return }
        Write-Report '已移除本工具导入的国产模型，原 GPT 和其他模型已保留。'
        if (-not $KeepClientsOpen) { Write-Report (Format-ClientReport (Close-CodexClients)) }
        Write-Report '重新打开 App，新建任务后选择模型。'
        return
    }
    if (-not $KeepClientsOpen) { Write-Report '成功导入后会自动关闭 ChatGPT/Codex，运行中的任务会中断。' }
    $result = Invoke-ModelImport $CodexHome $Data.Domestic $Data.Official $Data.Version
    Write-Report ('已导入 ' + $result.Count + ' 个国产模型，原 GPT 和其他模型已保留。')
    if (-not $result.CacheUsed) {
        Write-Report '未读到本机模型缓存，GPT 列表来自脚本内置快照；后续新增 GPT，请使用更新后的脚本重新导入。'
    }
    if (-not $KeepClientsOpen) { Write-Report (Format-ClientReport (Close-CodexClients)) }
    Write-Report '重新打开 App，新建任务后选择模型；API Key 分组由你在中转站切换。'
}

function Invoke-ModelScript {
    $data = @{ Domestic = $DomesticCatalog; Official = $BundledOfficialCatalog; Version = $BundledOfficialVersion }
    try {
        if ($CatalogFile) {
            if ($Uninstall) { throw (New-ModelImportError '卸载不接受外部模型目录。') }
            $data = Read-CatalogFile $CatalogFile
        }
        Invoke-Installer $CodexHomePath $data
    } catch {
        Write-Report (Format-ModelImportError $_.Exception -Uninstall:$Uninstall) -Color Red
        if ($Uninstall) { throw '国产模型卸载未完成，软件未关闭。' }
        throw '国产模型导入未完成，软件未关闭。'
    }
}

# Dot-sourcing loads the functions for tests without running anything.
if ($MyInvocation.InvocationName -ne '.') {
    Open-ReportWriter
    Invoke-ModelScript
}
