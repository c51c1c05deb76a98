# The permissions service opens the desktop's settings programs itself when the shell cannot.
target_link_libraries(App PRIVATE privacy)
