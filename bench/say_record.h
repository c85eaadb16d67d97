/* The message file's path and record, as the say floors make them: a version-7 id from the
 * clock and getrandom, and the time stamp with nanoseconds. */
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <time.h>

enum { k_path_size = 4096, k_record_size = 8192 };

static void id_text(char out[37]) {
    unsigned char b[16];
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ms = (uint64_t)now.tv_sec * 1000u + (uint64_t)now.tv_nsec / 1000000u;
    if (getrandom(b + 6, 10, 0) != 10) memset(b + 6, 0, 10);
    for (int i = 0; i < 6; ++i) b[i] = (unsigned char)(ms >> (8 * (5 - i)));
    b[6] = (unsigned char)(0x70 | (b[6] & 0x0f));
    b[8] = (unsigned char)(0x80 | (b[8] & 0x3f));
    static const char hex[] = "0123456789abcdef";
    int o = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out[o++] = '-';
        out[o++] = hex[b[i] >> 4];
        out[o++] = hex[b[i] & 15];
    }
    out[o] = '\0';
}

/* Fills path and record (one byte left after it for a line feed); gives the record's length. */
static int say_record(const char* room, const char* speaker, const char* body, char path[k_path_size],
                      char record[k_record_size]) {
    char id[37];
    id_text(id);
    snprintf(path, k_path_size, "%s/%s.%s.json", room, id, speaker);
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    char stamp[64];
    struct tm tm;
    gmtime_r(&now.tv_sec, &tm);
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &tm);
    return snprintf(
        record, k_record_size - 1,
        "{\"version\":1,\"id\":\"%s\",\"speaker\":\"%s\",\"created_at\":\"%s.%09ldZ\",\"body\":\"%s\"}", id,
        speaker, stamp, now.tv_nsec, body);
}
