// Peak memory of a file export, measured in a fresh process so that nothing
// the benchmark itself allocated is counted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelkcrypt::bench {

// RunPeakRssChildIfAsked runs the child side when this program was started as
// "<self> --peak-rss-child enc|dec SOURCE DEST PASSPHRASE" and returns its
// exit status; otherwise it returns nothing and the program goes on.
std::optional<int> RunPeakRssChildIfAsked(int argc, char** argv);

// ExportPeakKiB re-executes this program as such a child, which runs
// blowfishencfile or blowfishdecfile once and reports its peak resident set
// (VmHWM) in KiB. It throws if the child or the export fails.
std::uint64_t ExportPeakKiB(bool encrypt, const std::string& source, const std::string& dest,
                            const std::string& passphrase);

}  // namespace zelkcrypt::bench
