// What the program hands to the chain when it opens one; copied by value.
// The strings belong to the caller and live for the whole run.
#pragma once
#include <cstdint>

struct Progress;
struct Game;

struct ChainOptions {
    const char* data_dir = nullptr;
    const char* name = nullptr;  // stem or archive file name to start from
    int segment = 0;
    int single = 0;              // play one segment only
    int one_level = 0;
    uint32_t seed = 1;
    int verbose = 0;
    int auto_look = 0;
    int hub_between_levels = 0;
    int demo = 0;
    Progress* pilot = nullptr;   // null for single-segment runs and attract mode
    Game* game = nullptr;        // filled by whoever creates the gameplay layer
    // The gameplay layer also puts out its scene and overlay apart from the
    // composed picture (chain_scene, chain_overlay), as a window shows them;
    // without, both are the composed picture and a clear overlay.
    int scene_layers = 1;
    // 0: nothing asks for a picture for the whole run (chain_frame and the
    // like show no video): the video frames and panorama tiles are checked
    // exactly as decoding them would, with the same errors, but neither they
    // nor the sprites and free-look views are drawn.
    int pictures = 1;
};
