// Quality and speed of motion packs, measured against the truth.
//
// A small archive of shots that cover what the game shows (a pan, a dolly,
// a fish crossing, a fade, a cut, the fast turn that hands over to a free
// look) is rendered by the demo generator and Cinepak-coded like the demo's
// video, every frame a key frame. The instants 1/4, 1/2 and 3/4 between two
// ticks are rendered too and coded the same way, so that coding noise is
// shared. The engine's own in-between, as the smooth module draws it on the
// processor (smooth_frame), is then scored against them, from:
//   exact  the demo's packs, computed from the camera that rendered the shot
//   built  packs built from the archive by the pack generator with the
//          interpolation program (as --make-packs does)
//   fade   a cross-fade of the two ticks
//   repeat the earlier tick shown again (no smoothing)
// PSNR (RGB) and SSIM (luma, 8 x 8 windows) per shot, their mean and the worst
// shot. The build of the "built" packs is timed: input frames per second.
//
//   bench_packs [--jobs N] [--rife DIR] [--keep DIR]
// The program folder defaults to $BF_RIFE, else the build's rife folder.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kit/cinepak_enc.h"
#include "kit/demo_art.h"
#include "kit/demo_audio.h"
#include "kit/demo_packs.h"
#include "kit/l96_writer.h"
#include "packgen/packgen.h"
#include "smooth/smooth.h"

#ifndef BF_RIFE_DIR
#define BF_RIFE_DIR "rife"
#endif

namespace {

constexpr const char* kStem = "LEVEL01";
constexpr int kTicksPerGroup = 5;
constexpr int kGroups = 2;
constexpr int kFrames = kTicksPerGroup * kGroups;  // per shot
constexpr int kBetween = 3;                        // in-betweens per pair

enum ShotKind { SHOT_PAN, SHOT_DOLLY, SHOT_FISH, SHOT_FADE, SHOT_CUT, SHOT_TURN };

struct Shot {
    const char* name;
    ShotKind kind;
    int look;
    long t0;  // scene tick of the shot's first frame
};

constexpr Shot kShots[] = {
    {"pan (shallows)", SHOT_PAN, DEMO_LOOK_SHALLOWS, 120},
    {"pan (reef, kelp)", SHOT_PAN, DEMO_LOOK_REEF, 300},
    {"dolly (trench)", SHOT_DOLLY, DEMO_LOOK_TRENCH, 80},
    {"fish crossing", SHOT_FISH, DEMO_LOOK_VENTS, 200},
    {"fade out", SHOT_FADE, DEMO_LOOK_ASCENT, 60},
    {"cut", SHOT_CUT, DEMO_LOOK_DESCENT, 500},
    {"turn to free look", SHOT_TURN, DEMO_LOOK_HUB, 40},
};
constexpr int kShotCount = int(sizeof kShots / sizeof kShots[0]);

// The scene tick of the shot at instant u (frames since its first one).
float scene_time(const Shot& s, float u) {
    switch (s.kind) {
    case SHOT_DOLLY: return float(s.t0);  // the camera only moves forward
    case SHOT_TURN: return float(s.t0) + 3.0f * u;  // a fast turn, three ticks of travel per frame
    default: return float(s.t0) + u;
    }
}

void zoom(const uint32_t* src, float factor, uint32_t* dst) {
    for (int y = 0; y < FRAME_H; y++)
        for (int x = 0; x < FRAME_W; x++) {
            float sx = 159.5f + (float(x) - 159.5f) / factor, sy = 99.5f + (float(y) - 99.5f) / factor;
            int x0 = std::clamp(int(std::floor(sx)), 0, FRAME_W - 2), y0 = std::clamp(int(std::floor(sy)), 0, FRAME_H - 2);
            float fx = sx - float(x0), fy = sy - float(y0);
            uint32_t out = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                auto c = [&](int xx, int yy) { return float(src[yy * FRAME_W + xx] >> sh & 255); };
                float v = (c(x0, y0) * (1 - fx) + c(x0 + 1, y0) * fx) * (1 - fy) + (c(x0, y0 + 1) * (1 - fx) + c(x0 + 1, y0 + 1) * fx) * fy;
                out |= uint32_t(std::clamp(int(std::lround(v)), 0, 255)) << sh;
            }
            dst[y * FRAME_W + x] = out;
        }
}

// The shot's picture at instant u, before coding.
void render_shot(const Shot& s, const std::vector<DemoScene>& scenes, const uint8_t* pal, float u, uint32_t* out) {
    const DemoScene& scene = scenes[size_t(s.look)];
    std::vector<uint32_t> tmp(FRAME_PIXELS);
    switch (s.kind) {
    case SHOT_DOLLY:
        demo_scene_render_at(&scene, scene_time(s, u), tmp.data());
        zoom(tmp.data(), 1.0f + 0.035f * u, out);
        break;
    case SHOT_FISH: {
        demo_scene_render_at(&scene, scene_time(s, u), out);
        // A fish swims across, 9 pixels a tick, bobbing.
        DemoPicture fish = demo_creature(DEMO_FISH, 56, 28, 0, false);
        int fx = int(std::lround(30.0f + 9.0f * u)), fy = int(std::lround(80.0f + 6.0f * std::sin(u * 0.7f)));
        for (int y = 0; y < fish.h; y++)
            for (int x = 0; x < fish.w; x++) {
                uint8_t ix = fish.px[size_t(y * fish.w + x)];
                int px = fx + x, py = fy + y;
                if (!ix || px < 0 || py < 0 || px >= FRAME_W || py >= FRAME_H) continue;
                out[py * FRAME_W + px] = uint32_t(pal[ix * 3]) << 16 | uint32_t(pal[ix * 3 + 1]) << 8 | pal[ix * 3 + 2];
            }
        break;
    }
    case SHOT_FADE: {
        demo_scene_render_at(&scene, scene_time(s, u), out);
        float k = std::max(0.0f, 1.0f - u / float(kFrames));
        for (int i = 0; i < FRAME_PIXELS; i++) {
            uint32_t c = out[i], o = 0;
            for (int sh = 0; sh < 24; sh += 8) o |= uint32_t(std::lround(float(c >> sh & 255) * k)) << sh;
            out[i] = o;
        }
        break;
    }
    case SHOT_CUT:
        // Another camera from the middle of the shot on.
        demo_scene_render_at(u < 4.6f ? &scene : &scenes[DEMO_LOOK_SHALLOWS], scene_time(s, u), out);
        break;
    default: demo_scene_render_at(&scene, scene_time(s, u), out); break;
    }
}

// Cinepak coding as the video: the decoder's picture of a key frame.
struct Coder {
    CinepakEncoder enc;
    std::vector<uint8_t> coded;
    Coder() {
        CinepakEncOptions eo;
        eo.strips = 2;
        cinepak_enc_init(&enc, FRAME_W, FRAME_H, &eo);
    }
    ~Coder() { cinepak_enc_free(&enc); }
    void code(const uint32_t* in, uint32_t* out) {
        cinepak_enc_frame(&enc, in, 1, &coded);
        for (int i = 0; i < FRAME_PIXELS; i++) out[i] = enc.recon.picture[i] & 0xffffff;
    }
};

struct ShotFrames {
    std::vector<std::vector<uint32_t>> shown;                // kFrames decoded frames
    std::vector<std::vector<uint32_t>> truth;                // (kFrames - 1) * kBetween coded truths
    std::vector<std::vector<uint8_t>> coded;                 // the frames' Cinepak bytes
};

double psnr(const uint32_t* a, const uint32_t* b) {
    double se = 0;
    for (int i = 0; i < FRAME_PIXELS; i++)
        for (int sh = 0; sh < 24; sh += 8) {
            double d = double(int(a[i] >> sh & 255) - int(b[i] >> sh & 255));
            se += d * d;
        }
    double mse = se / (3.0 * FRAME_PIXELS);
    return mse <= 1e-10 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

double luma(uint32_t c) { return 0.299 * double(c >> 16 & 255) + 0.587 * double(c >> 8 & 255) + 0.114 * double(c & 255); }

double ssim(const uint32_t* a, const uint32_t* b) {
    const double c1 = 6.5025, c2 = 58.5225;
    double sum = 0;
    int n = 0;
    for (int y = 0; y + 8 <= FRAME_H; y += 4)
        for (int x = 0; x + 8 <= FRAME_W; x += 4) {
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (int j = 0; j < 8; j++)
                for (int i = 0; i < 8; i++) {
                    double p = luma(a[(y + j) * FRAME_W + x + i]), q = luma(b[(y + j) * FRAME_W + x + i]);
                    ma += p;
                    mb += q;
                    va += p * p;
                    vb += q * q;
                    cov += p * q;
                }
            ma /= 64;
            mb /= 64;
            va = va / 64 - ma * ma;
            vb = vb / 64 - mb * mb;
            cov = cov / 64 - ma * mb;
            sum += (2 * ma * mb + c1) * (2 * cov + c2) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            n++;
        }
    return sum / n;
}

enum Method { M_EXACT, M_BUILT, M_FADE, M_REPEAT, M_COUNT };
constexpr const char* kMethodNames[M_COUNT] = {"exact packs", "built packs", "cross-fade", "repeat"};

struct Score {
    double psnr = 0, ssim = 0;
    int n = 0;
};

bool write_archive(const std::string& path, const std::vector<ShotFrames>& shots, std::string* error) {
    L96Builder b;
    b.name = kStem;
    uint8_t pal[768];
    demo_palette(pal);
    std::copy(pal, pal + 768, b.palette.begin());
    for (const ShotFrames& sf : shots) {
        L96Segment& s = b.add_segment(0, 0);
        s.rec.regen = {20, 20, 20};
        for (int g = 0; g < kGroups; g++) {
            L96Group grp;
            grp.audio.assign(DEMO_AUDIO_GROUP, 128);
            std::vector<L96Chunk> chunks(kTicksPerGroup);
            for (int k = 0; k < kTicksPerGroup; k++) chunks[size_t(k)].frame = sf.coded[size_t(g * kTicksPerGroup + k)];
            grp.video = l96w_video(chunks);
            s.groups.push_back(std::move(grp));
        }
    }
    return b.write(path, nullptr, error);
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = 0;
    std::string rife, keep;
    if (const char* env = std::getenv("BF_RIFE"); env && env[0]) rife = env;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--jobs") jobs = std::atoi(argv[i + 1]);
        else if (k == "--rife") rife = argv[i + 1];
        else if (k == "--keep") keep = argv[i + 1];
        else {
            std::fprintf(stderr, "usage: bench_packs [--jobs N] [--rife DIR] [--keep DIR]\n");
            return 2;
        }
    }
    if (rife.empty()) rife = BF_RIFE_DIR;
    std::string dir = keep;
    if (dir.empty()) {
        char tmpl[] = "/tmp/bf-bench-packs.XXXXXX";
        if (!mkdtemp(tmpl)) return 1;
        dir = tmpl;
    }
    mkdir(dir.c_str(), 0755);
    const std::string exact_dir = dir + "/exact", built_dir = dir + "/built";
    mkdir(exact_dir.c_str(), 0755);

    // Render and code the shots, their truths, and the exact packs.
    uint8_t pal[768];
    demo_palette(pal);
    std::vector<DemoScene> scenes(DEMO_LOOK_COUNT);
    for (int l = 0; l < DEMO_LOOK_COUNT; l++) demo_scene_init(&scenes[size_t(l)], l, 7);
    std::vector<ShotFrames> shots(kShotCount);
    DemoPackRecorder exact;
    Coder coder;
    std::vector<uint32_t> raw(FRAME_PIXELS);
    for (int si = 0; si < kShotCount; si++) {
        const Shot& s = kShots[si];
        ShotFrames& sf = shots[size_t(si)];
        for (int f = 0; f < kFrames; f++) {
            render_shot(s, scenes, pal, float(f), raw.data());
            std::vector<uint32_t> shown(FRAME_PIXELS);
            coder.code(raw.data(), shown.data());
            sf.coded.push_back(coder.coded);
            exact.frame(si, f / kTicksPerGroup, f, scenes[size_t(s.look)], long(std::lround(scene_time(s, float(f)))), shown.data());
            sf.shown.push_back(std::move(shown));
            if (f + 1 < kFrames)
                for (int i = 1; i <= kBetween; i++) {
                    render_shot(s, scenes, pal, float(f) + float(i) / (kBetween + 1), raw.data());
                    std::vector<uint32_t> truth(FRAME_PIXELS);
                    coder.code(raw.data(), truth.data());
                    sf.truth.push_back(std::move(truth));
                }
        }
    }
    std::string error;
    if (!write_archive(dir + "/" + kStem + ".L96", shots, &error) ||
        !exact.write(exact_dir + "/" + kStem + ".M60", kShotCount, &error)) {
        std::fprintf(stderr, "bench_packs: %s\n", error.c_str());
        return 1;
    }

    // Build the packs from the archive as --make-packs does, timed.
    static PackJob job;
    packgen_job_clear(&job);
    std::snprintf(job.data_dir, sizeof job.data_dir, "%s", dir.c_str());
    std::snprintf(job.pack_dir, sizeof job.pack_dir, "%s", built_dir.c_str());
    std::snprintf(job.rife_dir, sizeof job.rife_dir, "%s", rife.c_str());
    job.device = PACKDEV_CPU;
    job.jobs = jobs;
    packgen_job_add(&job, kStem);
    auto t0 = std::chrono::steady_clock::now();
    int rc = packgen_run(&job);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) {
        char msg[256];
        packgen_job_message(&job, msg, sizeof msg);
        std::fprintf(stderr, "bench_packs: the build failed: %s\n", msg);
        return 1;
    }
    const long frames = long(kShotCount) * kFrames;
    char device[96];
    packgen_job_device_text(&job, device, sizeof device);

    // Score every in-between of every shot.
    Smooth* readers[2] = {smooth_new_motion(exact_dir.c_str()), smooth_new_motion(built_dir.c_str())};
    smooth_reset_stats();
    std::vector<std::vector<Score>> score(kShotCount, std::vector<Score>(M_COUNT));
    std::vector<uint32_t> fade(FRAME_PIXELS);
    for (int si = 0; si < kShotCount; si++) {
        const ShotFrames& sf = shots[size_t(si)];
        for (int f = 0; f + 1 < kFrames; f++) {
            const uint32_t *A = sf.shown[size_t(f)].data(), *B = sf.shown[size_t(f + 1)].data();
            int avail[2];
            for (int r = 0; r < 2; r++)
                avail[r] = smooth_prepare(readers[r], kStem, 1, si, f / kTicksPerGroup, f % kTicksPerGroup, 1, A, B);
            for (int i = 1; i <= kBetween; i++) {
                const uint32_t* truth = sf.truth[size_t(f * kBetween + i - 1)].data();
                const double tau = double(i) / (kBetween + 1);
                for (int p = 0; p < FRAME_PIXELS; p++) {
                    uint32_t o = 0;
                    for (int sh = 0; sh < 24; sh += 8)
                        o |= uint32_t(std::lround((1 - tau) * double(A[p] >> sh & 255) + tau * double(B[p] >> sh & 255))) << sh;
                    fade[size_t(p)] = o;
                }
                const uint32_t* pic[M_COUNT] = {avail[0] >= i ? smooth_frame(readers[0], i) : A,
                                                avail[1] >= i ? smooth_frame(readers[1], i) : A, fade.data(), A};
                for (int m = 0; m < M_COUNT; m++) {
                    Score& sc = score[size_t(si)][size_t(m)];
                    sc.psnr += psnr(pic[m], truth);
                    sc.ssim += ssim(pic[m], truth);
                    sc.n++;
                }
            }
        }
    }
    unsigned mismatches = smooth_stat(SMOOTH_STAT_HASH_MISMATCH);
    for (Smooth* r : readers) smooth_free(r);

    std::printf("In-betweens at 1/4, 1/2, 3/4 against the coded truth: PSNR dB / SSIM (%d shots of %d frames)\n\n",
                kShotCount, kFrames);
    std::printf("%-20s", "shot");
    for (const char* n : kMethodNames) std::printf(" | %-16s", n);
    std::printf("\n");
    std::vector<Score> mean(M_COUNT), worst(M_COUNT);
    for (Score& w : worst) w.psnr = w.ssim = 1e9;
    for (int si = 0; si < kShotCount; si++) {
        std::printf("%-20s", kShots[si].name);
        for (int m = 0; m < M_COUNT; m++) {
            const Score& sc = score[size_t(si)][size_t(m)];
            double p = sc.psnr / sc.n, q = sc.ssim / sc.n;
            std::printf(" | %6.2f / %.4f  ", p, q);
            mean[size_t(m)].psnr += p / kShotCount;
            mean[size_t(m)].ssim += q / kShotCount;
            worst[size_t(m)].psnr = std::min(worst[size_t(m)].psnr, p);
            worst[size_t(m)].ssim = std::min(worst[size_t(m)].ssim, q);
        }
        std::printf("\n");
    }
    for (int row = 0; row < 2; row++) {
        std::printf("%-20s", row ? "worst shot" : "mean");
        for (int m = 0; m < M_COUNT; m++) {
            const Score& sc = row ? worst[size_t(m)] : mean[size_t(m)];
            std::printf(" | %6.2f / %.4f  ", sc.psnr, sc.ssim);
        }
        std::printf("\n");
    }
    int below_repeat = 0;
    for (int si = 0; si < kShotCount; si++)
        if (score[size_t(si)][M_BUILT].psnr < score[size_t(si)][M_REPEAT].psnr) below_repeat++;
    std::printf("\nbuilt - repeat %+.2f dB, built - cross-fade %+.2f dB, built - exact %+.2f dB (mean PSNR); "
                "shots where built is below repeat: %d; hash mismatches: %u\n",
                mean[M_BUILT].psnr - mean[M_REPEAT].psnr, mean[M_BUILT].psnr - mean[M_FADE].psnr,
                mean[M_BUILT].psnr - mean[M_EXACT].psnr, below_repeat, mismatches);
    std::printf("build: %ld input frames in %.2f s = %.1f frames/s  [%s]\n", frames, secs, double(frames) / secs, device);

    if (keep.empty()) {
        std::remove((dir + "/" + kStem + ".L96").c_str());
        std::remove((exact_dir + "/" + kStem + ".M60").c_str());
        std::remove((built_dir + "/" + kStem + ".M60").c_str());
        rmdir(exact_dir.c_str());
        rmdir(built_dir.c_str());
        rmdir(dir.c_str());
    }
    return 0;
}
