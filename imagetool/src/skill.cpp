/*
 * Builds the text of the skill file that install writes, with the path of the installed program
 * put in so that an agent can call it directly.
 */
#include "skill.hpp"

namespace pictavo {

// toolPath goes in three times, twice inside double quotes in the commands so that a path with
// spaces stays one argument. The text repeats facts held elsewhere: the model name must match
// kDefaultModel in images.cpp and the codes 0 to 6 must match the Exit enum, or the agent acts on
// wrong advice.
std::string skillText(const std::string& toolPath) {
    return "---\n"
           "name: veltrano-image\n"
           "description: Generate or edit pictures (PNG) through the Veltrano gateway's image "
           "models. Use when the user asks for an image, an illustration, an icon or a change "
           "to an existing picture.\n"
           "---\n"
           "\n"
           "# Veltrano images\n"
           "\n"
           "The tool is `" +
           toolPath +
           "`. It prints the path of every PNG file it writes, one per line.\n"
           "\n"
           "## Generate a picture\n"
           "\n"
           "```\n"
           "\"" +
           toolPath +
           "\" generate --prompt \"TEXT\" [--size WxH] [--model ID] [--out FILE.png]\n"
           "```\n"
           "\n"
           "## Edit a picture\n"
           "\n"
           "```\n"
           "\"" +
           toolPath +
           "\" edit --image INPUT.png --prompt \"TEXT\" [--size WxH] [--model ID] "
           "[--out FILE.png]\n"
           "```\n"
           "\n"
           "## Rules\n"
           "\n"
           "- The default model is `gpt-image-2.6-sunburst`; pass `--model` only when the user "
           "names another model.\n"
           "- `--size` takes width x height in pixels, for example `--size '2048x2048'`. Without "
           "it the model chooses.\n"
           "- Write pictures into the user's working folder unless the user names a file.\n"
           "- Exit codes: 0 done, 1 wrong arguments, 2 key missing or refused (ask the user to "
           "reinstall the tool with a key of the image group), 3 request refused by the gateway "
           "(read the message, adjust the prompt or size), 4 time-out (try once more), 5 output "
           "folder not writable, 6 no connection or no picture in the answer.\n";
}

}  // namespace pictavo
