// zirpel-cli render of several tunes into one folder, on a pool of threads.
#pragma once

#include "cli/options.h"

namespace zirpel::cli {

// Renders every file of options.files (options.batch) to
// options.output/NAME-SONG.EXT (NAME the file's name without its
// extension, SONG the subsong rendered, EXT that of options.format), with
// its stems beside it when asked, each on an engine of its own through the
// render path (cli/render.h), options.jobs at a time (0: one per core).
// Each output has the bytes a render of that file alone gives. A file that
// is refused or fails is reported on a line of its own; the others go on.
// Returns 0 when every file was rendered, 1 otherwise.
int run_render_batch(const Options& options);

// The number of threads --jobs 0 stands for: the cores this process may
// run on.
int default_jobs();

}  // namespace zirpel::cli
