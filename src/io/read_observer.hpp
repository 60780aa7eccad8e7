#pragma once

#include <span>
#include <string_view>

#include "io/list_read.hpp"
#include "io/record_reader.hpp"

namespace no2avk::io {

// Watches a loader read its file, record by record, without changing what it reads. The
// loaders take an optional pointer to one (null in a run, so that a run pays one pointer
// test per record); the check mode passes one that notes every irregularity. The reader
// is handed over in the state right after the event, so line_number() is the last record
// read and unread_text() what lies beyond it.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;

  // A record was read and discarded whole (a block header, a label line).
  virtual void record_skipped(const RecordReader& /*reader*/, std::string_view /*record*/) {}

  // A free-format read ended as `info` says. `reals` are the real values of the list as
  // they stand after the read (items a slash or a null value left unread included); which
  // items they are is the loader's to say. Also called for a read that met the end of the
  // file, before the loader acts on it.
  virtual void list_read(const RecordReader& /*reader*/, const ListReadInfo& /*info*/,
                         std::span<const double> /*reals*/) {}

  // The loader has read all it will read from the file.
  virtual void file_done(const RecordReader& /*reader*/) {}
};

}  // namespace no2avk::io
