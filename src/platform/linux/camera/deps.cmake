# The file camera decodes PNG (libpng) and JPEG (libjpeg-turbo) frames.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(sentrel_linux PRIVATE PNG::PNG JPEG::JPEG)
