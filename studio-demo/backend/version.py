# The shell compares this with the packaged build's version to choose which build to run.
# Keep it on one line: STUDIO_VERSION = "major.minor.patch".
STUDIO_VERSION = "1.0.0"
