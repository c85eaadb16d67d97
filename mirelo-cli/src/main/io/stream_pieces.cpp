/*
 * Maps a stream job's join failure to its IoError.
 */
#include "io/stream_pieces.hpp"

namespace mirelo::cli {

IoError stream_join_error(JoinError error) {
    return error == JoinError::Cancelled ? IoError::task_cancelled() : IoError::task_panicked();
}

}  // namespace mirelo::cli
