# libdlt, looked up once, as the imported target Dlt::dlt for every folder
# that links it or needs only its headers. Its headers are included as
# <dlt/dlt.h>.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDLT REQUIRED IMPORTED_TARGET GLOBAL automotive-dlt)
add_library(Dlt::dlt ALIAS PkgConfig::LIBDLT)
