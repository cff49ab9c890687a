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
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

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

// Flow of both directions between two pictures and the in-between maker.
struct Pair {
    cv::Mat a, b;      // 8-bit BGR
    cv::Mat fab, fba;  // CV_32FC2, pixel displacements A->B and B->A
};

void flows(cv::Ptr<cv::DISOpticalFlow>& dis, Pair& p) {
    cv::Mat ga, gb;
    cv::cvtColor(p.a, ga, cv::COLOR_BGR2GRAY);
    cv::cvtColor(p.b, gb, cv::COLOR_BGR2GRAY);
    dis->calc(ga, gb, p.fab);
    dis->calc(gb, ga, p.fba);
}

// The in-between at time t (0..1): the displacements from its pixels to
// their sources in A and B under linear motion (flow reversal from the two
// directions), both pictures warped along them and blended by time.
void between(const Pair& p, double t, cv::Mat* picture, cv::Mat* to_a, cv::Mat* to_b) {
    *to_a = -(1 - t) * t * p.fab + t * t * p.fba;
    *to_b = (1 - t) * (1 - t) * p.fab - t * (1 - t) * p.fba;
    int w = p.a.cols, h = p.a.rows;
    cv::Mat map_a(h, w, CV_32FC2), map_b(h, w, CV_32FC2);
    for (int y = 0; y < h; y++) {
        const cv::Vec2f* da = to_a->ptr<cv::Vec2f>(y);
        const cv::Vec2f* db = to_b->ptr<cv::Vec2f>(y);
        cv::Vec2f* ma = map_a.ptr<cv::Vec2f>(y);
        cv::Vec2f* mb = map_b.ptr<cv::Vec2f>(y);
        for (int x = 0; x < w; x++) {
            ma[x] = cv::Vec2f(float(x), float(y)) + da[x];
            mb[x] = cv::Vec2f(float(x), float(y)) + db[x];
        }
    }
    cv::Mat wa, wb;
    cv::remap(p.a, wa, map_a, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::remap(p.b, wb, map_b, cv::noArray(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::addWeighted(wa, 1 - t, wb, t, 0, *picture);
}

bool write_flow(const std::string& path, const cv::Mat& to_a, const cv::Mat& to_b, float weight) {
    FILE* fp = std::fopen(path.c_str(), "wb");
    if (!fp) return false;
    int32_t head[4] = {to_a.cols, to_a.rows, 4, 1};
    bool ok = std::fwrite(head, sizeof head, 1, fp) == 1;
    std::vector<float> row(size_t(to_a.cols));
    for (int plane = 0; plane < 5 && ok; plane++)
        for (int y = 0; y < to_a.rows && ok; y++) {
            const cv::Mat& m = plane < 2 ? to_a : to_b;
            const cv::Vec2f* r = m.ptr<cv::Vec2f>(y);
            for (int x = 0; x < to_a.cols; x++) row[size_t(x)] = plane == 4 ? weight : r[x][plane & 1];
            ok = std::fwrite(row.data(), sizeof(float), row.size(), fp) == row.size();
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
    std::printf("[-1 CPU  rife_cv, OpenCV %s DIS optical flow]\n", CV_VERSION);
    cv::setNumThreads(a.threads);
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
    cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    Pair p;
    long loaded = -1;  // input index held in p.a
    for (long j = 0; j < a.n; j++) {
        // Time of output j in input units, as an exact fraction.
        long k = j * frames / a.n;
        double t = double(j * frames - k * a.n) / double(a.n);
        if (k >= frames - 1) {
            k = frames - 1;
            t = 0;
        }
        if (loaded != k) {
            p.a = cv::imread(a.in + "/" + names[size_t(k)], cv::IMREAD_COLOR);
            p.b = k + 1 < frames ? cv::imread(a.in + "/" + names[size_t(k + 1)], cv::IMREAD_COLOR) : p.a;
            if (p.a.empty() || p.b.empty() || p.a.size() != p.b.size()) {
                std::fprintf(stderr, "rife_cv: cannot read %s or the picture after it\n", names[size_t(k)].c_str());
                return 1;
            }
            flows(dis, p);
            loaded = k;
        }
        cv::Mat picture, to_a, to_b;
        between(p, t, &picture, &to_a, &to_b);
        char name[32];
        std::snprintf(name, sizeof name, "/%08ld.png", j + 1);
        std::string path = a.out + name;
        if (!cv::imwrite(path, picture) || (dump && !write_flow(path + ".flow", to_a, to_b, float(1 - t)))) {
            std::fprintf(stderr, "rife_cv: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
