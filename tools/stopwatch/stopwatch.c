/* The rig's screen stopwatch: reads the virtual card's frame counter off the
 * X screen as often as the server answers, and notes when each number first
 * appears there. It reads only two rows of the counter (one XShm GetImage
 * each, pipelined), so one reading costs a round trip and a few kilobytes.
 *
 *   stopwatch --rect X,Y,W,H [--seconds S] [--until-file F] [--out F] [--clock raw|mono] [--rate HZ]
 *       X,Y,W,H: where the picture (the whole card frame) is on the root
 *       window. --rate caps the readings per second (default: as fast as the
 *       server answers, which keeps a core of the X server and one of this
 *       tool busy; a capped watch leaves the machine to the program).
 *       Writes, per change of what the counter shows:
 *         change <t_before_ns> <t_ns> <value>
 *       t_ns the reading that first showed it, t_before_ns the reading before
 *       (so the change happened in between); value 0..65535, or -1 when the
 *       counter could not be read (a cell neither black nor white, or the
 *       two rows disagree: a torn or covered picture). At the end:
 *         summary readings=N seconds=S rate_hz=R gap_max_ms=G gap_p99_ms=P unreadable=U request_us_median=Q
 *   stopwatch --handshake FILE [--count N] [--out F]
 *       against qpc_echo.exe under Wine (same FILE): N exchanges, each
 *         pair <t1_raw_ns> <t2_raw_ns> <t1_mono_ns> <t2_mono_ns> <qpc>
 *       the Windows performance counter read between t1 and t2.
 *
 * Times are CLOCK_MONOTONIC_RAW by default (Wine's QueryPerformanceCounter
 * counts that clock in 100 ns units: see docs/testing.md for the
 * measurement); --clock mono takes CLOCK_MONOTONIC.
 *
 * The counter (tests/fakes/mf/README.md): the bottom sixth of the picture,
 * 16 cells side by side, cell i white when bit 15 - i of the frame number is
 * set. Read at the cells' centres and a quarter cell either side, on two rows
 * (a quarter and three quarters down the band): twelve pixels must agree per
 * cell, so scaling's soft edges, a tear between the rows or an overlay box
 * give -1 instead of a wrong number. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

static clockid_t clock_id = CLOCK_MONOTONIC_RAW;
static volatile sig_atomic_t stop_asked = 0;

static void on_signal(int s) {
    (void)s;
    stop_asked = 1;
}

static int64_t now_ns(clockid_t id) {
    struct timespec t;
    clock_gettime(id, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void die(const char* what) {
    fprintf(stderr, "stopwatch: %s\n", what);
    exit(2);
}

static int cmp_i64(const void* a, const void* b) {
    const int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
    return x < y ? -1 : x > y;
}

struct Row {
    int16_t y;
    xcb_shm_seg_t seg;
    int shmid;
    uint8_t* data;
};

/* 0 clear, 1 set, -1 neither (Rec. 601-ish luma of a 32-bit BGRX pixel). */
static int cell_level(const uint8_t* px) {
    const int luma = (px[2] * 77 + px[1] * 150 + px[0] * 29) >> 8;
    if (luma >= 160) return 1;
    if (luma <= 96) return 0;
    return -1;
}

/* The counter's value on one row, or -1. */
static int decode_row(const uint8_t* row, int w) {
    int value = 0;
    for (int i = 0; i < 16; ++i) {
        const int left = i * w / 16, right = (i + 1) * w / 16;
        const int quarter = (right - left) / 4;
        const int centre = (left + right) / 2;
        const int xs[3] = {centre - quarter, centre, centre + quarter};
        int bit = -2;
        for (int k = 0; k < 3; ++k) {
            const int b = cell_level(row + 4 * xs[k]);
            if (b < 0 || (bit != -2 && b != bit)) return -1;
            bit = b;
        }
        value = (value << 1) | bit;
    }
    return value;
}

static int parse_rect(const char* s, int* x, int* y, int* w, int* h) {
    return sscanf(s, "%d,%d,%d,%d", x, y, w, h) == 4 && *w >= 16 && *h >= 6;
}

static int run_screen(int x, int y, int w, int h, double seconds, double rate, const char* until_file, FILE* out) {
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) die("cannot open the display");
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
    const xcb_query_extension_reply_t* shm_ext = xcb_get_extension_data(c, &xcb_shm_id);
    if (!shm_ext || !shm_ext->present) die("the X server has no MIT-SHM");
    if (x < 0 || y < 0 || x + w > screen->width_in_pixels || y + h > screen->height_in_pixels)
        die("the rectangle is not inside the root window");

    /* The counter band: from 2h/3 + (h - 2h/3)/2 to h. */
    const int bars_end = 2 * h / 3;
    const int band = bars_end + (h - bars_end) / 2;
    struct Row rows[2];
    for (int r = 0; r < 2; ++r) {
        rows[r].y = (int16_t)(y + band + (h - band) * (1 + 2 * r) / 4);
        rows[r].shmid = shmget(IPC_PRIVATE, (size_t)w * 4, IPC_CREAT | 0600);
        if (rows[r].shmid < 0) die("shmget failed");
        rows[r].data = shmat(rows[r].shmid, NULL, 0);
        if (rows[r].data == (void*)-1) die("shmat failed");
        shmctl(rows[r].shmid, IPC_RMID, NULL); /* freed once both sides detach */
        rows[r].seg = xcb_generate_id(c);
        xcb_void_cookie_t ck = xcb_shm_attach_checked(c, rows[r].seg, (uint32_t)rows[r].shmid, 0);
        xcb_generic_error_t* e = xcb_request_check(c, ck);
        if (e) die("xcb_shm_attach failed");
    }

    const int64_t start = now_ns(clock_id);
    const int64_t limit = seconds > 0 ? start + (int64_t)(seconds * 1e9) : INT64_MAX;
    size_t cap = 1 << 20, n = 0;
    int64_t* gaps = malloc(cap * sizeof *gaps);
    int64_t* requests = malloc(cap * sizeof *requests);
    if (!gaps || !requests) die("out of memory");
    int64_t last_t = 0;
    int last_value = -2; /* nothing yet */
    uint64_t unreadable = 0;
    fprintf(out, "# stopwatch rect=%d,%d,%d,%d rows=%d,%d clock=%s\n", x, y, w, h, rows[0].y, rows[1].y,
            clock_id == CLOCK_MONOTONIC_RAW ? "raw" : "mono");
    const int64_t period = rate > 0 ? (int64_t)(1e9 / rate) : 0;
    int64_t next = start;
    while (!stop_asked) {
        if (period) {
            /* Deadlines on the reading clock: a late wake-up shortens the
             * next wait instead of drifting. Relative sleeps, because
             * clock_nanosleep refuses CLOCK_MONOTONIC_RAW. */
            next += period;
            const int64_t left = next - now_ns(clock_id);
            if (left > 0) {
                const struct timespec d = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
                nanosleep(&d, NULL);
            } else if (left < -period) {
                next = now_ns(clock_id);
            }
        }
        const int64_t t0 = now_ns(clock_id);
        if (t0 >= limit) break;
        if (until_file && (n & 255) == 0 && access(until_file, F_OK) == 0) break;
        xcb_shm_get_image_cookie_t ck[2];
        for (int r = 0; r < 2; ++r)
            ck[r] = xcb_shm_get_image(c, screen->root, (int16_t)x, rows[r].y, (uint16_t)w, 1, ~0u,
                                      XCB_IMAGE_FORMAT_Z_PIXMAP, rows[r].seg, 0);
        int ok = 1;
        for (int r = 0; r < 2; ++r) {
            xcb_generic_error_t* e = NULL;
            xcb_shm_get_image_reply_t* rep = xcb_shm_get_image_reply(c, ck[r], &e);
            if (!rep) ok = 0;
            free(rep);
            free(e);
        }
        const int64_t t1 = now_ns(clock_id);
        if (!ok) die("GetImage failed (is the rectangle on the screen?)");
        /* The server copied the pixels somewhere between t0 and t1. */
        const int64_t t = t0 + (t1 - t0) / 2;
        const int a = decode_row(rows[0].data, w), b = decode_row(rows[1].data, w);
        const int value = a == b ? a : -1;
        if (value < 0) ++unreadable;
        if (n == cap) {
            cap *= 2;
            gaps = realloc(gaps, cap * sizeof *gaps);
            requests = realloc(requests, cap * sizeof *requests);
            if (!gaps || !requests) die("out of memory");
        }
        gaps[n] = n ? t - last_t : 0;
        requests[n] = t1 - t0;
        if (value != last_value) fprintf(out, "change %lld %lld %d\n", (long long)(n ? last_t : t), (long long)t, value);
        last_value = value;
        last_t = t;
        ++n;
    }
    const double secs = n > 1 ? (double)(last_t - start) / 1e9 : 0;
    double gap_max = 0, gap_p99 = 0, req_median = 0;
    if (n > 1) {
        qsort(gaps + 1, n - 1, sizeof *gaps, cmp_i64);
        gap_max = (double)gaps[n - 1] / 1e6;
        gap_p99 = (double)gaps[1 + (size_t)((double)(n - 2) * 0.99)] / 1e6;
        qsort(requests, n, sizeof *requests, cmp_i64);
        req_median = (double)requests[n / 2] / 1e3;
    }
    fprintf(out, "summary readings=%zu seconds=%.3f rate_hz=%.0f gap_max_ms=%.3f gap_p99_ms=%.3f unreadable=%llu "
                 "request_us_median=%.1f\n",
            n, secs, secs > 0 ? (double)(n - 1) / secs : 0, gap_max, gap_p99, (unsigned long long)unreadable,
            req_median);
    fflush(out);
    for (int r = 0; r < 2; ++r) {
        xcb_shm_detach(c, rows[r].seg);
        shmdt(rows[r].data);
    }
    xcb_disconnect(c);
    free(gaps);
    free(requests);
    return 0;
}

/* The handshake file: [0] request number (Linux writes), [1] answered number
 * (qpc_echo writes after [2]), [2] the QPC it read on seeing the request. */
static int run_handshake(const char* path, int count, FILE* out) {
    const int fd = open(path, O_RDWR | O_CREAT, 0600);
    if (fd < 0) die("cannot open the handshake file");
    if (ftruncate(fd, 4096) != 0) die("ftruncate failed");
    volatile int64_t* m = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (m == MAP_FAILED) die("mmap failed");
    /* Wait for the echo to come up: it answers request 0 with 0 + its pid. */
    const int64_t wait_until = now_ns(CLOCK_MONOTONIC) + 60 * (int64_t)1000000000;
    while (__atomic_load_n(&m[3], __ATOMIC_ACQUIRE) == 0) {
        if (now_ns(CLOCK_MONOTONIC) > wait_until) die("no qpc_echo answered within 60 s");
        usleep(1000);
    }
    int64_t seq = __atomic_load_n(&m[1], __ATOMIC_ACQUIRE);
    for (int i = 0; i < count && !stop_asked; ++i) {
        ++seq;
        const int64_t r1 = now_ns(CLOCK_MONOTONIC_RAW), m1 = now_ns(CLOCK_MONOTONIC);
        __atomic_store_n(&m[0], seq, __ATOMIC_RELEASE);
        while (__atomic_load_n(&m[1], __ATOMIC_ACQUIRE) != seq) {
        }
        const int64_t m2 = now_ns(CLOCK_MONOTONIC), r2 = now_ns(CLOCK_MONOTONIC_RAW);
        fprintf(out, "pair %lld %lld %lld %lld %lld\n", (long long)r1, (long long)r2, (long long)m1, (long long)m2,
                (long long)m[2]);
        usleep(10000);
    }
    __atomic_store_n(&m[0], -1, __ATOMIC_RELEASE); /* tells the echo to end */
    fflush(out);
    return 0;
}

int main(int argc, char** argv) {
    int x = 0, y = 0, w = 0, h = 0, have_rect = 0, count = 200;
    double seconds = 0, rate = 0;
    const char *until_file = NULL, *out_path = NULL, *handshake = NULL;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : NULL;
        if (!strcmp(a, "--rect") && v) {
            if (!parse_rect(v, &x, &y, &w, &h)) die("--rect X,Y,W,H (W >= 16, H >= 6)");
            have_rect = 1;
        } else if (!strcmp(a, "--seconds") && v) {
            seconds = atof(v);
        } else if (!strcmp(a, "--rate") && v) {
            rate = atof(v);
        } else if (!strcmp(a, "--until-file") && v) {
            until_file = v;
        } else if (!strcmp(a, "--out") && v) {
            out_path = v;
        } else if (!strcmp(a, "--handshake") && v) {
            handshake = v;
        } else if (!strcmp(a, "--count") && v) {
            count = atoi(v);
        } else if (!strcmp(a, "--clock") && v) {
            if (!strcmp(v, "raw"))
                clock_id = CLOCK_MONOTONIC_RAW;
            else if (!strcmp(v, "mono"))
                clock_id = CLOCK_MONOTONIC;
            else
                die("--clock raw|mono");
        } else {
            fprintf(stderr, "stopwatch: unknown argument %s (see the top of stopwatch.c)\n", a);
            return 2;
        }
        ++i;
    }
    signal(SIGINT, on_signal);
    signal(SIGTERM, on_signal);
    FILE* out = out_path ? fopen(out_path, "w") : stdout;
    if (!out) die("cannot write the output file");
    /* Fully buffered: a line per change must not cost a write per change. */
    static char buffer[1 << 16];
    setvbuf(out, buffer, _IOFBF, sizeof buffer);
    int rc;
    if (handshake)
        rc = run_handshake(handshake, count, out);
    else if (have_rect)
        rc = run_screen(x, y, w, h, seconds, rate, until_file, out);
    else
        die("--rect or --handshake needed");
    if (out != stdout) fclose(out);
    return rc;
}
