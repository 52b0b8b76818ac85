#include "asset_table.hpp"

namespace tarn::assets {

// Kept apart from the rest of the table so that only programs linking the
// generated file list pull in this reference to it.
AssetTable AssetTable::embedded() { return AssetTable({embedded_files, embedded_file_count}); }

}  // namespace tarn::assets
