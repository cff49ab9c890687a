// Layout of the gameplay tables that each archive carries, shared by the
// reader (game_level_load) and the kit's writer (the archive header that
// locates them is data/l96_header.h): the 84-byte actor type record, the 40-byte actor record, the
// sound clip and picture group headers, and the bytes of the 100-byte
// segment record that the gameplay layer reads.
#pragma once
#include <cstdint>

// Actor type record. Sound fields hold clip numbers, 255 none.
constexpr int ACTOR_TYPE_SIZE = 84;
enum ActorTypeByte {
    AT_BOX_FLAGS = 1,       // bits 0-5 margin code, bit 6 HUD target box, bit 7 pixel-exact hits
    AT_MAX_DAMAGE = 2,      // largest damage of one enemy shot, hull percent
    AT_HEAVY = 3,           // damage above it is a heavy hit
    AT_EXPLOSION_COUNT = 5, // explosion choices (at most 20 used)
    AT_EXPLOSIONS = 6,      // 20 picture group numbers of kind 0
    AT_MIN_SIZE = 26,       // smallest picture size for targeting; 254, 255 special
    AT_PRESENCE = 27,       // presence chance, percent
    AT_FIRE_CHANCE = 28,    // fire chance per tick, percent
    AT_HIT_CHANCE = 29,     // hit chance of a shot, percent
    AT_ARMOUR = 30,         // damage at or below it does not reach the hull
    AT_HIT_POINTS = 31,
    AT_DEATH_SOUNDS = 32,   // 5
    AT_HIT_SOUNDS = 37,     // 3: the player is hit
    AT_HEAVY_SOUNDS = 40,   // 3
    AT_WOUND_SOUNDS = 43,   // 2: the player's shot hits without killing
    AT_APPROACH_SMALL = 45, // 3
    AT_APPROACH_LARGE = 48, // 2
    AT_FIRE_SOUNDS = 50,    // 2
    AT_KILL_BRANCH = 52,    // signed, -1 none
};

// Actor record.
constexpr int ACTOR_DEF_SIZE = 40;
enum ActorDefByte { AD_TYPES = 0, AD_LINK = 8, AD_LINK_MODE = 12 };

// Sound clip: a 44-byte header whose word at 8 is the payload size.
constexpr int SOUND_HEADER_SIZE = 44;
constexpr int SOUND_HEADER_PAYLOAD = 8;

// Picture group: a 16-byte header, then n 88-byte picture entries and the
// picture data (data offsets count from the payload's start).
constexpr int PICTURE_HEADER_SIZE = 16;
enum PictureHeaderField { PH_COUNT = 4, PH_PAYLOAD = 8, PH_KIND = 12, PH_VALUE = 14 };
enum PictureEntryField { PE_DATA_OFFSET = 4, PE_DATA_LENGTH = 8, PE_X = 16, PE_Y = 18, PE_WIDTH = 20, PE_HEIGHT = 22, PE_TABLE = 72 };
constexpr int PICTURE_ENTRY_SIZE = 88;
enum PictureKind { PK_EXPLOSION = 0, PK_HUD = 1, PK_CROSSHAIR = 2, PK_WEAPON = 3, PK_STREAK = 4, PK_KINDS = 5 };
