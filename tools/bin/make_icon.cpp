// make_icon FILE.png [SIZE]: draws the program's icon (default 128 x 128):
// a rounded square of sea darkening with depth, light bands near the
// surface, a rising trail of bubbles and the crosshair ring of the gunsight,
// and writes it as an 8-bit RGBA PNG. Every pixel is the mean of 4 x 4
// samples, so the edges are smooth at any size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Rgba {
    float r, g, b, a;
};

Rgba over(Rgba top, Rgba under) {
    float a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float t, float u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

// Signed distance to a square of half side h with corners of radius r, centred on 0.
float rounded_square(float x, float y, float h, float r) {
    float qx = std::fabs(x) - (h - r), qy = std::fabs(y) - (h - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// One sample; x and y run from -1 to 1 across the icon, y downwards.
Rgba sample(float x, float y) {
    if (rounded_square(x, y, 0.94f, 0.22f) > 0) return {0, 0, 0, 0};
    float depth = (y + 1) / 2;
    Rgba c = {0.10f + 0.02f * (1 - depth), 0.42f - 0.32f * depth, 0.55f - 0.35f * depth, 1};
    // Light bands under the surface, fading with depth.
    float band = std::sin(9.0f * y + 2.2f * std::sin(3.0f * x)) * 0.5f + 0.5f;
    float light = std::pow(band, 6.0f) * std::max(0.0f, 0.5f - depth) * 0.6f;
    c = over({0.75f, 0.95f, 1.0f, light}, c);
    // The bubble trail, rising to the upper right.
    const float bubbles[][3] = {{0.50f, 0.62f, 0.07f}, {0.60f, 0.38f, 0.055f}, {0.55f, 0.16f, 0.045f},
                                {0.66f, -0.04f, 0.035f}, {0.61f, -0.22f, 0.028f}};
    for (const auto& b : bubbles) {
        float d = std::hypot(x - b[0], y - b[1]);
        if (d < b[2] && d > b[2] * 0.62f) c = over({0.85f, 0.97f, 1.0f, 0.8f}, c);
    }
    // The gunsight: a ring, four ticks and a centre dot.
    const Rgba sight = {1.0f, 0.78f, 0.22f, 1};
    float d = std::hypot(x + 0.08f, y - 0.02f);
    float ax = std::fabs(x + 0.08f), ay = std::fabs(y - 0.02f);
    bool ring = d > 0.40f && d < 0.48f;
    bool tick = (ax < 0.035f && ay > 0.22f && ay < 0.62f) || (ay < 0.035f && ax > 0.22f && ax < 0.62f);
    bool dot = d < 0.07f;
    if (ring || tick || dot) c = over(sight, c);
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: make_icon FILE.png [SIZE]\n");
        return 2;
    }
    const int size = argc == 3 ? std::atoi(argv[2]) : 128;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "make_icon: SIZE is 16 to 1024\n");
        return 2;
    }
    // RGBA pixels, rows top to bottom.
    std::vector<unsigned char> raw;
    raw.reserve(static_cast<size_t>(size) * size * 4);
    constexpr int kSub = 4;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSub; ++sy)
                for (int sx = 0; sx < kSub; ++sx) {
                    float x = ((px + (sx + 0.5f) / kSub) / size) * 2 - 1;
                    float y = ((py + (sy + 0.5f) / kSub) / size) * 2 - 1;
                    Rgba s = sample(x, y);
                    r += s.r * s.a, g += s.g * s.a, b += s.b * s.a, a += s.a;
                }
            auto byte = [](float v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            raw.push_back(a > 0 ? byte(r / a) : 0);
            raw.push_back(a > 0 ? byte(g / a) : 0);
            raw.push_back(a > 0 ? byte(b / a) : 0);
            raw.push_back(byte(a / (kSub * kSub)));
        }
    }
    const std::string path = argv[1];
    const std::string part = path + ".part";
    const bool ok = stbi_write_png(part.c_str(), size, size, 4, raw.data(), size * 4) != 0;
    if (!ok || std::rename(part.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", path.c_str());
        std::remove(part.c_str());
        return 1;
    }
    return 0;
}
