/* The engine bridge's interface: the front end loads the bridge library
 * (NW_BRIDGE_FILE of nw_edition.h) with dlopen and binds these five functions
 * by their plain names with dlsym. Results are 32-bit integers. */
#ifndef NW_BRIDGE_H
#define NW_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The engine's status line, field by field: thirteen 4-byte numbers and the
 * chord name, filled in place by GetStatus. */
typedef struct StatusRecord {
    float
        progress; /* percent (file) or input peak (live); 100000 done; -(code + detail/1000) error or stop */
    int32_t lowest_note;              /* 128 = none yet */
    int32_t highest_note;             /* -1 = none yet */
    int32_t key_signature;            /* -7..7, 8 = none */
    int32_t mode;                     /* 0 major, 1 minor */
    float tempo;                      /* beats per minute */
    float resolution;                 /* log2 of grid steps per whole note */
    float first_beat_time;            /* seconds from the start of the audio */
    int32_t chord_resolution;         /* beats */
    int32_t time_signature_numerator; /* 0 = automatic */
    int32_t current_note;
    float fine_pitch;      /* 1/32 semitone, 64 = in tune */
    float reference_pitch; /* Hz */
    char chord_name[6];    /* up to 5 characters and a terminating zero */
} StatusRecord;

#ifdef __cplusplus
#define NW_BRIDGE_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define NW_BRIDGE_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif
NW_BRIDGE_STATIC_ASSERT(sizeof(float) == 4 && sizeof(int32_t) == 4, "status numbers are 4 bytes");
NW_BRIDGE_STATIC_ASSERT(offsetof(StatusRecord, lowest_note) == 4, "StatusRecord layout");
NW_BRIDGE_STATIC_ASSERT(offsetof(StatusRecord, tempo) == 20, "StatusRecord layout");
NW_BRIDGE_STATIC_ASSERT(offsetof(StatusRecord, chord_resolution) == 32, "StatusRecord layout");
NW_BRIDGE_STATIC_ASSERT(offsetof(StatusRecord, fine_pitch) == 44, "StatusRecord layout");
NW_BRIDGE_STATIC_ASSERT(offsetof(StatusRecord, chord_name) == 13 * 4,
                        "thirteen numbers before the chord name");
NW_BRIDGE_STATIC_ASSERT(sizeof(((StatusRecord*)0)->chord_name) == 6, "6-byte chord name");
NW_BRIDGE_STATIC_ASSERT(sizeof(StatusRecord) == 60, "58 bytes of fields and 2 of alignment");
#undef NW_BRIDGE_STATIC_ASSERT

/* Results of the five functions. */
enum {
    NW_BRIDGE_OK = 0,           /* done */
    NW_BRIDGE_NOT_RUNNING = 1,  /* no run going */
    NW_BRIDGE_BUSY = 2,         /* BeginConvert: a run is already going */
    NW_BRIDGE_CANNOT_START = 3, /* BeginConvert: the engine cannot be started */
    NW_BRIDGE_NO_STATUS = 4,    /* GetStatus: no readable status yet; poll again */
    NW_BRIDGE_CANNOT_WRITE = 5  /* the command file cannot be written */
};

/* Progress value that ends a run successfully. */
#define NW_BRIDGE_PROGRESS_DONE 100000

/* Error code that GetStatus reports, as -(code + detail/1000), when the engine
 * ended without reporting an end ("the converter stopped unexpectedly"); the
 * detail is the number of the signal that killed it, 0 when it exited, or
 * NW_BRIDGE_STATUS_UNWRITTEN when it exited saying that it could not write its
 * status file (a full temporary folder). */
#define NW_BRIDGE_ENGINE_STOPPED 12
#define NW_BRIDGE_STATUS_UNWRITTEN 100
/* The engine's exit status when the end of its run could not be written. */
#define NW_ENGINE_EXIT_UNREPORTED 3

int32_t BeginConvert(const char* request);
int32_t CancelConvert(void);
int32_t GetStatus(StatusRecord* record);
int32_t SetPatch(int16_t patch);
int32_t SetThreshold(void);

typedef int32_t (*BeginConvertFn)(const char* request);
typedef int32_t (*CancelConvertFn)(void);
typedef int32_t (*GetStatusFn)(StatusRecord* record);
typedef int32_t (*SetPatchFn)(int16_t patch);
typedef int32_t (*SetThresholdFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* NW_BRIDGE_H */
