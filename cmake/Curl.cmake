# libcurl, looked up once, as the imported target CURL::libcurl for vexactl's
# upload (Debian's libcurl4 with its -dev package).
find_package(CURL REQUIRED)
