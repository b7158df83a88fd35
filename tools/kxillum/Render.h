// The one place that prints a command's outcome: as text for people (the
// result on stdout, then its failures on stderr) or as one JSON document on
// stdout.
#pragma once

#include "tools/kxillum/Result.h"

namespace kx::tool {

struct RenderStyle {
    bool json = false;
    bool truecolour = false;  // draw swatches in truecolour
};

void Render(const Outcome& outcome, const RenderStyle& style);
// The JSON document alone, for a command line that did not parse (CLI11 has
// already said why on stderr).
void RenderJson(const Outcome& outcome);

// The demo's current frame on a terminal, drawn over the previous one.
void DrawDemoFrame(const DemoResult& demo, bool truecolour);

}  // namespace kx::tool
