// The fade-out of a render (--fade): the one the stream uses too.
#pragma once

#include "output/fade.h"

namespace zirpel::cli {

using zirpel::FadeOut;

}  // namespace zirpel::cli
