# Above the packaged build's, so the shell runs this build from the data folder's
# studio_override slot where the smoke test puts it.
STUDIO_VERSION = "9.0.0"
