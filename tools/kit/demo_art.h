// Procedural pictures of the demo game: underwater scenes seen from a moving
// camera (depth gradient, light shafts, parallax ridges, marine snow,
// caustics and fog), the title cards, and the small indexed pictures of the
// fish, mines and drones drawn over the video. Everything is deterministic:
// the same look, seed and tick always give the same pixels.
#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "data/frame.h"

// The scene looks, one or more per archive.
enum DemoLookId {
    DEMO_LOOK_SHALLOWS,  // green-blue water, bright shafts, sandy ridges
    DEMO_LOOK_DESCENT,   // the camera sinks: the gradient darkens over time
    DEMO_LOOK_REEF,      // warm rocks, dense snow, caustics
    DEMO_LOOK_TRENCH,    // deep blue-black, sharp dark ridges, little light
    DEMO_LOOK_VENTS,     // murky teal with orange glow from below
    DEMO_LOOK_HUB,       // calm violet water around a station
    DEMO_LOOK_ASCENT,    // rising towards the surface, brightening
    DEMO_LOOK_COUNT
};

struct DemoLook {
    uint32_t top, bottom;    // water colour at the top and bottom rows
    uint32_t fog;            // colour far layers fade into
    uint32_t rock;           // colour of the nearest ridge
    uint32_t shaft;          // colour of the light shafts
    uint32_t glow;           // colour added from below (0 = none)
    float shafts;            // shaft strength 0..1
    float snow;              // marine snow density 0..1
    float ridge;             // ridge height scale 0..1
    float rough;             // ridge roughness 0..1
    float caustics;          // caustic strength on the rocks 0..1
    float fog_amount;        // 0..1
    float speed;             // camera pixels per tick (near layer)
    float sink;              // gradient shift per tick (descent > 0, ascent < 0)
    float kelp;              // kelp strands in the foreground 0..1
};

const DemoLook& demo_look(int id);

// The integer hash behind every seeded choice of the demo's pictures and
// game plan: the same input always gives the same well-mixed value.
uint32_t demo_hash32(uint32_t x);

// A scene: a look plus its seeded particle field and terrain phases.
struct DemoScene {
    DemoLook look;
    uint32_t seed;
    float phase[8];
    struct Flake { float x, y, z, drift; };
    std::vector<Flake> flakes;
    std::vector<float> shaft_table;  // periodic shaft profile
    std::vector<uint8_t> vignette;   // per-pixel darkening 0..255
};

void demo_scene_init(DemoScene* s, int look_id, uint32_t seed);
// The camera of tick t in pixels: the nearest ridge layer is drawn shifted
// by -cx, -cy, a layer at depth z by -z cx, -z cy.
void demo_scene_camera(const DemoScene* s, long t, float* cx, float* cy);
// Renders tick t of the scene into a 320x200 frame (0x00RRGGBB).
void demo_scene_render(const DemoScene* s, long t, uint32_t* frame);
// The same at any instant: t = 40.25 is a quarter of the way from tick 40 to
// tick 41 (the truth that in-betweens are measured against).
void demo_scene_render_at(const DemoScene* s, float t, uint32_t* frame);

// Text in the built-in blocky font: letters A-Z, digits and a few signs.
// Draws text centred on column cx with its top at row y, scale pixels per
// font cell; alpha 0..1 blends over the frame.
void demo_draw_text(uint32_t* frame, std::string_view text, int cx, int y, int scale,
                    uint32_t colour, float alpha);
int demo_text_width(std::string_view text, int scale);

// A title card over tick scene_t of a scene: at card tick t of total the big
// text fades in and out and shimmers; sub is a smaller line beneath it (may
// be empty). A card continued from the previous one skips the title's fade-in;
// one continued by the next skips the fade-out.
enum { DEMO_TITLE_CONTINUED = 1, DEMO_TITLE_CONTINUES = 2 };
void demo_title_render(const DemoScene* s, long scene_t, long t, long total, std::string_view title,
                       std::string_view sub, int flags, uint32_t* frame);

// Panoramas: a chamber seen from inside a cube around the camera, face f
// seen at yaw 0 (f 0), 1872 (1), 1248 (2), 624 (3), straight up (4) and down
// (5), each face a 4x4 grid of 128x128 tiles; tile n lies on face n / 16 in
// quad row (n mod 16) / 4 (row 0 at the bottom of a side face) and column
// n mod 4. Rock walls, a sandy floor and light from an opening above; the
// openings are tunnels with a gate ring round them and a label inside.
constexpr int DEMO_TILE = 128;
constexpr int DEMO_TILES = 96;
struct DemoOpening {
    int yaw, pitch;  // centre, view units (2496 a turn)
    uint32_t glow;   // colour of the lit ring and label
    char label;      // a letter or digit of the built-in font
};
struct DemoPanorama {
    int look = DEMO_LOOK_HUB;  // water, rock and light colours
    const DemoOpening* openings = nullptr;
    int count = 0;
    bool station = false;       // the station's ring of lit windows at the horizon
    bool lit_openings = true;   // false: gate rings drawn dark (sprites light them)
};
void demo_panorama_tile(int n, const DemoPanorama& p, uint32_t seed, uint32_t* px);
// The lit ring and label of an opening seen in direction (yaw, view units;
// elevation, radians); 0 where the light adds nothing.
uint32_t demo_opening_light(const DemoOpening& o, float yaw, float elev);
// The view direction (yaw in view units 0 .. 2496, elevation in radians, up
// positive) of a point of face f in face texels (0 .. 512, y from the
// bottom edge).
void demo_face_direction(int face, float x, float y, float* yaw, float* elev);

// The demo palette: a 6x6x6 colour cube (indices 16..231), a grey ramp and
// a few named sprite colours.
void demo_palette(uint8_t pal[768]);
uint8_t demo_nearest(const uint8_t pal[768], uint32_t rgb);

// Indexed pictures for the foreground: index 0 is transparent.
enum DemoCreature { DEMO_FISH, DEMO_MINE, DEMO_DRONE, DEMO_HUNTER, DEMO_CREATURE_COUNT };
struct DemoPicture {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // w*h palette indices, rows top to bottom; 0 = transparent
};
// A creature at size (w, h) and animation phase (tick); facing left when flip.
DemoPicture demo_creature(int kind, int w, int h, long tick, bool flip);
// A fireball frame for explosions: frame 0..frames-1, size d pixels.
DemoPicture demo_blast(int frame, int frames, int d);
