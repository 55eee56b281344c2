#pragma once

// The `--hook` mode: forwards one hook event from stdin to the running application. Never fails
// toward Claude Code: the process exits 0 whatever happens.
void hook_client_main();
