#pragma once

// The `--hook` mode: forwards one hook event from stdin to the running application's hook server.
// It prints nothing and its waits are bounded; the caller exits 0 whatever happened.
void hook_client_main();
