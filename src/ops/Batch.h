#pragma once

#include <cstddef>
#include <functional>

// Running one operation over many videos at once: the command line's --each.
namespace ops {

// Runs Job(0) to Job(Count - 1) on up to Jobs threads at once, started in that order as
// threads come free; no job starts once Stopped() is true (the jobs that run see the stop
// at their own yields). Returns when every started job has ended. The jobs report their
// outcomes themselves, so a failure of one never stops the others.
void RunBatch(std::size_t Count, int Jobs, const std::function<void(std::size_t)>& Job,
              const std::function<bool()>& Stopped);

} // namespace ops
