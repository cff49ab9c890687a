// rife_cv: the project's own frame-interpolation program, installed as
// rife/rife-ncnn-vulkan beside brinefall. It speaks the command line and
// the flow dump that the pack generator expects from that program, and
// computes on the processor with OpenCV's DIS dense optical flow:
//
//   rife-ncnn-vulkan -i IN -o OUT -m MODEL -n N -g GPU -j L:P:S
//
// IN holds the input pictures (any names ending in .ppm, taken in name
// order, F of them); OUT receives N pictures "%08d.png" numbered from 1,
// output j + 1 being the picture at time j * F / N in input units (so with
// N = 4F output 4k + 1 + m is time m/4 between inputs k and k + 1). With
// FLOW_DUMP=1 every output gets "<name>.flow": four int32 (W, H, 4, 1) and
// five planes of W x H float32: x and y of the displacement from the
// output's pixel to its source in input k, the same toward input k + 1, and
// input k's blend weight. MODEL must be a folder (it holds nothing this
// program reads). -g with a device number 0 or above asks for a Vulkan
// device, which this program does not use: it says so and exits 1, so that
// callers fall back to the processor (-g -1). Exit status 0 on success.
//
// Inside, every pair of inputs is one task: the flow both ways is computed
// once for all the outputs between the two, and the tasks are shared by at
// least as many threads as the processor has (more when -j asks), each pair
// worked on by one thread alone so that the results never depend on the
// thread count. Pictures are read and written with stb.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <zlib.h>

// Pictures: PNM in, PNG out, the PNG's DEFLATE stored without compression
// (the pictures are looked at and removed, and compressing them took more
// time than the optical flow).
static unsigned char* fast_zlib(unsigned char* data, int len, int* out_len, int quality);
#define STBIW_ZLIB_COMPRESS fast_zlib
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#define STBI_ONLY_PNM
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

static unsigned char* fast_zlib(unsigned char* data, int len, int* out_len, int) {
    uLongf cap = compressBound(uLong(len));
    auto* out = static_cast<unsigned char*>(STBIW_MALLOC(cap));
    if (!out || compress2(out, &cap, data, uLong(len), Z_NO_COMPRESSION) != Z_OK) {
        STBIW_FREE(out);
        return nullptr;
    }
    *out_len = int(cap);
    return out;
}

namespace {

struct Args {
    std::string in, out, model;
    long n = 0;
    int gpu = -1;
    int threads = 1;  // the middle of L:P:S
};

int usage() {
    std::fputs("usage: rife-ncnn-vulkan -i IN -o OUT -m MODEL -n N [-g -1] [-j L:P:S]\n", stderr);
    return 1;
}

bool is_dir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> inputs(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".ppm") == 0) names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// An input picture as 8-bit RGB; empty when it cannot be read.
cv::Mat load(const std::string& path) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!px) return cv::Mat();
    cv::Mat m = cv::Mat(h, w, CV_8UC3, px).clone();
    stbi_image_free(px);
    return m;
}

// One output: its number (from 1) and time t (0..1) after input k.
struct Output {
    long number;
    double t;
};

// The outputs that fall after input k, grouped per input in time order.
struct Task {
    long k;
    std::vector<Output> outputs;
};

// What one thread keeps between its tasks: the flow engine and buffers.
struct Lane {
    cv::Ptr<cv::DISOpticalFlow> dis;
    cv::Mat a, b, ga, gb, fab, fba, map_a, map_b, wa, wb, picture;
    std::vector<float> flow;  // the dump: header space, then five planes
};

// Flow of both directions between inputs k and k + 1 (none after the last
// input: every output there is input k itself).
void flows(Lane& l, bool last) {
    if (last) {
        l.fab = cv::Mat::zeros(l.a.size(), CV_32FC2);
        l.fba = cv::Mat::zeros(l.a.size(), CV_32FC2);
        return;
    }
    cv::cvtColor(l.a, l.ga, cv::COLOR_RGB2GRAY);
    cv::cvtColor(l.b, l.gb, cv::COLOR_RGB2GRAY);
    // DIS starts from the flow it is handed when that has the right size:
    // start every pair afresh, so that no pair depends on which one the
    // thread did before.
    l.fab.release();
    l.fba.release();
    l.dis->calc(l.ga, l.gb, l.fab);
    l.dis->calc(l.gb, l.ga, l.fba);
}

// The in-between at time t: the displacements from its pixels to their
// sources in A and B under linear motion (flow reversal from the two
// directions) go into the flow dump; both pictures are warped along them and
// blended by time.
void between(Lane& l, double t) {
    const int w = l.a.cols, h = l.a.rows;
    const size_t plane = size_t(w) * size_t(h);
    l.flow.resize(4 + 5 * plane);
    int32_t head[4] = {w, h, 4, 1};
    std::memcpy(l.flow.data(), head, sizeof head);
    float* ax = l.flow.data() + 4;
    float* ay = ax + plane;
    float* bx = ay + plane;
    float* by = bx + plane;
    float* wt = by + plane;
    l.map_a.create(h, w, CV_32FC2);
    l.map_b.create(h, w, CV_32FC2);
    const float c1 = float(-(1 - t) * t), c2 = float(t * t), c3 = float((1 - t) * (1 - t)), c4 = float(-t * (1 - t));
    for (int y = 0; y < h; y++) {
        const cv::Vec2f* f = l.fab.ptr<cv::Vec2f>(y);
        const cv::Vec2f* g = l.fba.ptr<cv::Vec2f>(y);
        cv::Vec2f* ma = l.map_a.ptr<cv::Vec2f>(y);
        cv::Vec2f* mb = l.map_b.ptr<cv::Vec2f>(y);
        const size_t row = size_t(y) * size_t(w);
        for (int x = 0; x < w; x++) {
            const float dax = c1 * f[x][0] + c2 * g[x][0], day = c1 * f[x][1] + c2 * g[x][1];
            const float dbx = c3 * f[x][0] + c4 * g[x][0], dby = c3 * f[x][1] + c4 * g[x][1];
            ax[row + size_t(x)] = dax;
            ay[row + size_t(x)] = day;
            bx[row + size_t(x)] = dbx;
            by[row + size_t(x)] = dby;
            ma[x] = cv::Vec2f(float(x) + dax, float(y) + day);
            mb[x] = cv::Vec2f(float(x) + dbx, float(y) + dby);
        }
    }
    std::fill(wt, wt + plane, float(1 - t));
    if (t == 0) {  // input k itself
        l.a.copyTo(l.picture);
        return;
    }
    cv::remap(l.a, l.wa, l.map_a, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(l.b, l.wb, l.map_b, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::addWeighted(l.wa, 1 - t, l.wb, t, 0, l.picture);
}

bool write_all(const std::string& path, const void* data, size_t len) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    // In pieces of 64 KiB: one write of the whole dump measured several times
    // slower in the kernel.
    const char* p = static_cast<const char*>(data);
    bool ok = true;
    for (size_t at = 0; ok && at < len; at += 65536) {
        const size_t n = std::min<size_t>(65536, len - at);
        ok = std::fwrite(p + at, 1, n, fp) == n;
    }
    return std::fclose(fp) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    Args a;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "-i") a.in = v;
        else if (k == "-o") a.out = v;
        else if (k == "-m") a.model = v;
        else if (k == "-n") a.n = std::atol(v.c_str());
        else if (k == "-g") a.gpu = std::atoi(v.c_str());
        else if (k == "-j") {
            size_t c = v.find(':');
            a.threads = std::max(1, std::atoi(c == std::string::npos ? v.c_str() : v.c_str() + c + 1));
        } else return usage();
    }
    if (a.in.empty() || a.out.empty() || a.model.empty() || a.n < 1) return usage();
    if (a.gpu >= 0) {
        std::printf("[%d no Vulkan device: rife_cv computes on the processor, use -g -1]\n", a.gpu);
        return 1;
    }
    if (!is_dir(a.model)) {
        std::fprintf(stderr, "rife_cv: model folder %s not found\n", a.model.c_str());
        return 1;
    }
    std::vector<std::string> names = inputs(a.in);
    if (names.empty()) {
        std::fprintf(stderr, "rife_cv: no .ppm pictures in %s\n", a.in.c_str());
        return 1;
    }
    const long frames = long(names.size());
    const bool dump = [] {
        const char* f = std::getenv("FLOW_DUMP");
        return f && std::strcmp(f, "1") == 0;
    }();

    // Output j + 1 is at time j * F / N in input units, an exact fraction.
    std::vector<Task> tasks;
    for (long j = 0; j < a.n; j++) {
        long k = j * frames / a.n;
        double t = double(j * frames - k * a.n) / double(a.n);
        if (k >= frames - 1) {
            k = frames - 1;
            t = 0;
        }
        if (tasks.empty() || tasks.back().k != k) tasks.push_back(Task{k, {}});
        tasks.back().outputs.push_back(Output{j + 1, t});
    }

    // Every pair is worked on by one thread alone, so the results do not
    // depend on the number of threads: at least the processor count, or
    // more when asked.
    const int lanes = std::clamp(std::max(a.threads, int(std::thread::hardware_concurrency())), 1, 64);
    std::printf("[-1 CPU  rife_cv, OpenCV %s DIS optical flow, %d threads]\n", CV_VERSION, lanes);
    std::fflush(stdout);
    cv::setNumThreads(1);
    stbi_write_force_png_filter = 0;  // no per-row filter search
    std::atomic<size_t> next{0};
    std::atomic<int> failed{0};
    auto run = [&]() {
        Lane l;
        l.dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_FAST);
        for (size_t i = next++; i < tasks.size() && !failed.load(); i = next++) {
            const Task& task = tasks[i];
            const bool last = task.k + 1 >= frames;
            l.a = load(a.in + "/" + names[size_t(task.k)]);
            l.b = last ? l.a : load(a.in + "/" + names[size_t(task.k + 1)]);
            if (l.a.empty() || l.b.empty() || l.a.size() != l.b.size()) {
                std::fprintf(stderr, "rife_cv: cannot read %s or the picture after it\n", names[size_t(task.k)].c_str());
                failed.store(1);
                return;
            }
            flows(l, last);
            for (const Output& o : task.outputs) {
                between(l, o.t);
                char name[32];
                std::snprintf(name, sizeof name, "/%08ld.png", o.number);
                const std::string path = a.out + name;
                bool ok = stbi_write_png(path.c_str(), l.picture.cols, l.picture.rows, 3, l.picture.data,
                                         int(l.picture.step)) != 0;
                if (ok && dump) ok = write_all(path + ".flow", l.flow.data(), l.flow.size() * sizeof(float));
                if (!ok) {
                    std::fprintf(stderr, "rife_cv: cannot write %s\n", path.c_str());
                    failed.store(1);
                    return;
                }
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < lanes; i++) pool.emplace_back(run);
    run();
    for (std::thread& t : pool) t.join();
    return failed.load() ? 1 : 0;
}
