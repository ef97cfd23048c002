# Rendering: size fitting, the Direct2D resource cache and the render pipeline.
target_sources(tarnvik_core PRIVATE
    src/render/d2d_resource_cache.cpp
    src/render/dib_section.cpp
    src/render/fit_svg_to_viewport.cpp
    src/render/render_pipeline.cpp
    src/provider/fallback_thumbnail.cpp
    src/provider/thumbnail_production.cpp)
target_link_libraries(tarnvik_core PUBLIC d2d1 d3d11 dxguid)

# The render tests run against the Direct2D stand-in and use its test controls.
tarnvik_wine_test(render_tests
    tests/win/fit_svg_to_viewport_test.cpp
    tests/win/render_pipeline_test.cpp)
target_link_libraries(render_tests PRIVATE softd2d_d2d1)
target_include_directories(render_tests PRIVATE ${PROJECT_SOURCE_DIR}/softd2d/include)
add_dependencies(render_tests softd2d)

tarnvik_wine_test(thumbnail_tests tests/win/thumbnail_test.cpp)
target_link_libraries(thumbnail_tests PRIVATE softd2d_d2d1 shlwapi)
target_include_directories(thumbnail_tests PRIVATE ${PROJECT_SOURCE_DIR}/softd2d/include)
add_dependencies(thumbnail_tests softd2d)
