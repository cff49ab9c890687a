// The objects of one game, made and released the same way by windowed and
// headless runs: the gameplay layer, the chain that borrows it, and the
// chain's --look-script.
#pragma once

#include "chain/chain_options.h"

struct Chain;
struct Game;

// Creates the gameplay layer (combat_new(windowed)) and opens the chain on a
// copy of opt with it, then applies the --look-script switch. 0 with *game
// (null without gameplay) and *chain set; 1 when either cannot be made, 2 for
// a bad look script ("bad --look-script ..." printed); on failure everything
// made is released and both are null.
int play_session_open(const ChainOptions& opt, int windowed, Game** game, Chain** chain);
// Closes the chain, then frees the gameplay layer; both become null.
void play_session_close(Game** game, Chain** chain);
