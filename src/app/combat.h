// Creation of the gameplay layer for a play loop or a headless run.
#pragma once

struct Game;

// The Game configured from the process-wide switches: difficulty, god,
// combat log, HUD look, the input (idle, spray, the live reader in a
// windowed run without --bot, else the bot) and, windowed, the sound voices.
// Null with --no-combat, or after "out of memory".
Game* combat_new(int windowed);
