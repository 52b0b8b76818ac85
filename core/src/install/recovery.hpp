#pragma once
// Repairing what an interrupted run left behind — a crash, a deliberate exit, a
// power cut — at every later start of the engine: the program's start, each
// install and uninstall, tarn-invoke, and the elevated copy for its folder.
// Only our own names are touched, and links are never followed.
#include <filesystem>

#include "locations.hpp"

namespace tarn::install {

// In a plugin folder whose lock the caller holds (so no other run is at work
// there): each journal finished (committed) or undone; hidden new copies, aside
// copies, journal drafts and probes deleted; a backup whose bundle is gone put
// back under the real name.
void repair_plugin_folder(const std::filesystem::path& folder);

// The same when the folder's lock is free and this process may change the
// folder; otherwise it is left for the run at work there, or for the next
// elevated copy in a folder only administrators may change.
void recover_plugin_folder(const std::filesystem::path& folder);

// In the downloads folder: staging folders and result files of ended runs, when
// no run holds the folder (downloads_in_use); otherwise left for a later sweep.
void sweep_downloads(const std::filesystem::path& downloads);

// Both, for the downloads folder in `data_folder` and every plugin folder of
// this computer. Folders this process may not change are left for a copy that may.
void recover_interrupted(const std::filesystem::path& data_folder, const Locations& locations = system_locations());

}  // namespace tarn::install
