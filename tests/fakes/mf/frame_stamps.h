/* The virtual card's frame stamps: for every sample the card hands to the
 * source reader, its frame number and the performance counter at the
 * hand-off, in a file that a process outside Wine maps and reads while the
 * program runs (the screen stopwatch, tools/stopwatch/).
 *
 * Plain C, so that the Linux-side C tool includes the same layout; the card
 * (C++) includes it too. Little-endian, fixed offsets, no padding
 * surprises: a 64-byte header, then `capacity` 16-byte entries used as a
 * ring.
 *
 * One writer (a source's timer thread; several sources of one device take
 * turns, never at once, because the program opens one source at a time).
 * Writing entry k: the entry at k % capacity is filled, then `written` is
 * stored as k + 1 with release order. A reader loads `written` (acquire),
 * copies entries [max(0, written - capacity), written), then loads
 * `written` again: entries that may have been overwritten meanwhile (index
 * < new written - capacity) are dropped. The writer never waits for a
 * reader. */
#ifndef TALLOWMERE_FAKES_MF_FRAME_STAMPS_H
#define TALLOWMERE_FAKES_MF_FRAME_STAMPS_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): C, for the Linux-side tool too */

#define TM_STAMPS_MAGIC "TMSTAMP1"
#define TM_STAMPS_VERSION 1u
/* 2^16 entries: 18 minutes at 60 fps, as long as the screen counter's 16
 * bits last, so a reader can always unwrap what it saw. */
#define TM_STAMPS_CAPACITY 65536u

struct TmStampsHeader {
    char magic[8];         /* TM_STAMPS_MAGIC, without the terminating zero */
    uint32_t version;      /* TM_STAMPS_VERSION */
    uint32_t capacity;     /* entries in the ring */
    int64_t qpc_frequency; /* QueryPerformanceFrequency of the writer */
    uint64_t written;      /* entries ever written (atomic, release) */
    uint32_t sources;      /* media sources started so far; entries carry theirs */
    uint32_t reserved0;
    uint64_t reserved[3];
};

struct TmStamp {
    int64_t qpc;     /* QueryPerformanceCounter just before MEMediaSample was queued */
    uint32_t frame;  /* the sample's frame number (0 = first sample of its source) */
    uint32_t source; /* which start of a source (1 = the first), as `sources` was then */
};

#define TM_STAMPS_FILE_SIZE (64u + 16u * TM_STAMPS_CAPACITY)

#ifdef __cplusplus
static_assert(sizeof(TmStampsHeader) == 64, "the header is 64 bytes");
static_assert(sizeof(TmStamp) == 16, "an entry is 16 bytes");
#else
_Static_assert(sizeof(struct TmStampsHeader) == 64, "the header is 64 bytes");
_Static_assert(sizeof(struct TmStamp) == 16, "an entry is 16 bytes");
#endif

#endif
