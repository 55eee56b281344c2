#pragma once

// Keeping the computer from going to sleep: logind's Inhibit("idle:sleep") lock, held as its file
// descriptor while on. Where no system bus or logind answers, it cannot be held.
// Whether the lock is held afterwards.
bool awake_set(bool on);
bool awake_is_on();
