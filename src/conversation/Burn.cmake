# Burn after reading: the composer's mode button, the covers and the countdown
# of the bubble, and the process-wide state of the burns started here.
quillmere_client_files(
  QML
    composer/BurnModeButton.qml
    bubbles/BubbleBurnCover.qml
    bubbles/BubbleBurnMediaCover.qml
    bubbles/BurnCountdownLabel.qml
    bubbles/BurnedMark.qml
  SOURCES
    BurnState.cpp
    BurnState.h
  RESOURCES
    icons/local_fire.svg
    icons/local_fire_outline.svg
    icons/photo_camera.svg
)
