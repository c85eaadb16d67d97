/*
 * For each errno code in one table, pins both the storage error text that storage::from_os_error
 * builds and the developer form that os_error_debug and IoError::from_errno give. One row per code
 * keeps the two paths in step.
 */
#include <mirelo/io_error.hpp>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include <mirelo/storage/error.hpp>

namespace mirelo {
namespace {

// Both texts an errno reaches users in: the storage error's line under "Caused by:" and the
// developer form after an internal failure such as "Failed building the Runtime". Both come
// from one table of codes, so one row pins them together.
TEST(OsErrorCategoryTest, StorageTextAndDeveloperFormOfEachCode) {
    // One row: the errno code, the storage error's full text and the developer form expected for
    // that code.
    struct Case {
        int code;
        std::string storage_text;
        std::string debug;
    };
    // Each text spells the code as a number and carries the C library's message for it, so a row
    // holds only where the errno macro has that number and message, as on Linux. NotFound,
    // PermissionDenied, AlreadyExists and Unsupported come out permanent. Every other code comes
    // out Unexpected and temporary, with its own description where one is known and "uncategorized
    // error" otherwise. Code 0 and an unassigned code such as 4242 are still accepted, each with
    // the C library's own message, and the place after "at" is empty in every row.
    const Case cases[] = {
        {ENOENT,
         "NotFound (permanent) at  => entity not found, source: No such file or directory (os error 2)",
         "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
        {EPERM,
         "PermissionDenied (permanent) at  => permission denied, source: Operation not permitted (os error "
         "1)",
         "Os { code: 1, kind: PermissionDenied, message: \"Operation not permitted\" }"},
        {EACCES,
         "PermissionDenied (permanent) at  => permission denied, source: Permission denied (os error 13)",
         "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
        {EEXIST, "AlreadyExists (permanent) at  => entity already exists, source: File exists (os error 17)",
         "Os { code: 17, kind: AlreadyExists, message: \"File exists\" }"},
        {ENOSYS, "Unsupported (permanent) at  => unsupported, source: Function not implemented (os error 38)",
         "Os { code: 38, kind: Unsupported, message: \"Function not implemented\" }"},
        {EOPNOTSUPP,
         "Unsupported (permanent) at  => unsupported, source: Operation not supported (os error 95)",
         "Os { code: 95, kind: Unsupported, message: \"Operation not supported\" }"},
        {EAGAIN,
         "Unexpected (temporary) at  => operation would block, source: Resource temporarily unavailable (os "
         "error "
         "11)",
         "Os { code: 11, kind: WouldBlock, message: \"Resource temporarily unavailable\" }"},
        {EINTR,
         "Unexpected (temporary) at  => operation interrupted, source: Interrupted system call (os error 4)",
         "Os { code: 4, kind: Interrupted, message: \"Interrupted system call\" }"},
        {EINVAL,
         "Unexpected (temporary) at  => invalid input parameter, source: Invalid argument (os error 22)",
         "Os { code: 22, kind: InvalidInput, message: \"Invalid argument\" }"},
        {ENOMEM, "Unexpected (temporary) at  => out of memory, source: Cannot allocate memory (os error 12)",
         "Os { code: 12, kind: OutOfMemory, message: \"Cannot allocate memory\" }"},
        {EPIPE, "Unexpected (temporary) at  => broken pipe, source: Broken pipe (os error 32)",
         "Os { code: 32, kind: BrokenPipe, message: \"Broken pipe\" }"},
        {ENOSPC,
         "Unexpected (temporary) at  => no storage space, source: No space left on device (os error 28)",
         "Os { code: 28, kind: StorageFull, message: \"No space left on device\" }"},
        {EISDIR, "Unexpected (temporary) at  => is a directory, source: Is a directory (os error 21)",
         "Os { code: 21, kind: IsADirectory, message: \"Is a directory\" }"},
        {ENOTDIR, "Unexpected (temporary) at  => not a directory, source: Not a directory (os error 20)",
         "Os { code: 20, kind: NotADirectory, message: \"Not a directory\" }"},
        {ETIMEDOUT, "Unexpected (temporary) at  => timed out, source: Connection timed out (os error 110)",
         "Os { code: 110, kind: TimedOut, message: \"Connection timed out\" }"},
        // Described in the storage error, yet named Uncategorized in the developer form.
        {ECONNREFUSED,
         "Unexpected (temporary) at  => connection refused, source: Connection refused (os error 111)",
         "Os { code: 111, kind: Uncategorized, message: \"Connection refused\" }"},
        {ENAMETOOLONG,
         "Unexpected (temporary) at  => invalid filename, source: File name too long (os error 36)",
         "Os { code: 36, kind: Uncategorized, message: \"File name too long\" }"},
        {ELOOP,
         "Unexpected (temporary) at  => filesystem loop or indirection limit (e.g. symlink loop), source: "
         "Too many "
         "levels of symbolic links (os error 40)",
         "Os { code: 40, kind: Uncategorized, message: \"Too many levels of symbolic links\" }"},
        {EXDEV,
         "Unexpected (temporary) at  => cross-device link or rename, source: Invalid cross-device link (os "
         "error "
         "18)",
         "Os { code: 18, kind: Uncategorized, message: \"Invalid cross-device link\" }"},
        // Known to neither.
        {EMFILE,
         "Unexpected (temporary) at  => uncategorized error, source: Too many open files (os error 24)",
         "Os { code: 24, kind: Uncategorized, message: \"Too many open files\" }"},
        {0, "Unexpected (temporary) at  => uncategorized error, source: Success (os error 0)",
         "Os { code: 0, kind: Uncategorized, message: \"Success\" }"},
        {4242,
         "Unexpected (temporary) at  => uncategorized error, source: Unknown error 4242 (os error 4242)",
         "Os { code: 4242, kind: Uncategorized, message: \"Unknown error 4242\" }"},
    };
    // Each code goes through all three paths. SCOPED_TRACE adds the code to any failure message,
    // so the failing row can be found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // from_os_error builds the error from the bare code. Its text() shows the kind, whether it
        // is permanent or temporary, the description, and the source with the code in brackets.
        EXPECT_EQ(storage::from_os_error(c.code).text(), c.storage_text);
        // The free function and the IoError built from the same code must give the same developer
        // form, and both are checked against one expected string.
        EXPECT_EQ(os_error_debug(c.code), c.debug);
        EXPECT_EQ(IoError::from_errno(c.code).debug(), c.debug);
    }
}

}  // namespace
}  // namespace mirelo
