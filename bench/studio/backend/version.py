# Higher than any packaged build, so the shell always runs this one from the override slot.
STUDIO_VERSION = "999.0.0"
