# Rendering: size fitting, the Direct2D resource cache and the render pipeline.
target_sources(tarnvik_core PRIVATE
    src/render/fit_svg_to_viewport.cpp)

tarnvik_wine_test(render_tests
    tests/win/fit_svg_to_viewport_test.cpp)
