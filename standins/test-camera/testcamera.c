/* The test camera: a GStreamer device provider offering 0, 1 or 2 live
 * "Video/Source" devices (PELVANE_TEST_CAMERAS, default 1), so that a machine
 * without a camera lists cameras like a real one. Each device is a live
 * videotestsrc, 1280 x 720 at 30 frames per second, with a pattern of its
 * own; every frame carries its number and the monotonic clock (microseconds,
 * as g_get_monotonic_time) in the top rows as black and white 8 x 8 blocks,
 * which survive scaling and colour conversion: bits 0..63 the number, 64..127
 * the time, most significant first, each block 16 pixels wide. */

#include <gst/gst.h>

#include <stdlib.h>
#include <string.h>

#define TEST_CAMERA_WIDTH 1280
#define TEST_CAMERA_HEIGHT 720
#define STAMP_BLOCK_W 10
#define STAMP_BLOCK_H 16
#define STAMP_BITS 128

/* ---- device */

typedef struct {
  GstDevice parent;
  gint index;
} PelvaneTestCameraDevice;

typedef struct {
  GstDeviceClass parent_class;
} PelvaneTestCameraDeviceClass;

GType pelvane_test_camera_device_get_type (void);
G_DEFINE_TYPE (PelvaneTestCameraDevice, pelvane_test_camera_device, GST_TYPE_DEVICE)

static void
write_bits (guint8 * y_plane, gint stride, guint64 value, gint first_bit)
{
  for (gint i = 0; i < 64; i++) {
    const gint bit = first_bit + i;
    const guint8 shade = ((value >> (63 - i)) & 1) ? 235 : 16;
    const gint x0 = bit * STAMP_BLOCK_W;
    for (gint y = 0; y < STAMP_BLOCK_H; y++)
      memset (y_plane + (gsize) y * stride + x0, shade, STAMP_BLOCK_W);
  }
}

static GstPadProbeReturn
stamp_frame (GstPad * pad, GstPadProbeInfo * info, gpointer user_data)
{
  (void) pad;
  guint64 *counter = user_data;
  GstBuffer *buffer = gst_buffer_make_writable (GST_PAD_PROBE_INFO_BUFFER (info));
  GST_PAD_PROBE_INFO_DATA (info) = buffer;
  GstMapInfo map;
  if (!gst_buffer_map (buffer, &map, GST_MAP_WRITE))
    return GST_PAD_PROBE_OK;
  /* I420: the Y plane first, TEST_CAMERA_WIDTH bytes a row; chroma neutral
   * under the blocks, so they stay grey in any conversion. */
  if (map.size >= (gsize) TEST_CAMERA_WIDTH * TEST_CAMERA_HEIGHT * 3 / 2) {
    const guint64 frame = (*counter)++;
    const guint64 now = (guint64) g_get_monotonic_time ();
    write_bits (map.data, TEST_CAMERA_WIDTH, frame, 0);
    write_bits (map.data, TEST_CAMERA_WIDTH, now, 64);
    guint8 *u = map.data + TEST_CAMERA_WIDTH * TEST_CAMERA_HEIGHT;
    guint8 *v = u + (TEST_CAMERA_WIDTH / 2) * (TEST_CAMERA_HEIGHT / 2);
    for (gint y = 0; y < STAMP_BLOCK_H / 2; y++) {
      memset (u + (gsize) y * (TEST_CAMERA_WIDTH / 2), 128, STAMP_BITS * STAMP_BLOCK_W / 2);
      memset (v + (gsize) y * (TEST_CAMERA_WIDTH / 2), 128, STAMP_BITS * STAMP_BLOCK_W / 2);
    }
  }
  gst_buffer_unmap (buffer, &map);
  return GST_PAD_PROBE_OK;
}

static GstCaps *
test_camera_caps (void)
{
  return gst_caps_new_simple ("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT,
      TEST_CAMERA_WIDTH, "height", G_TYPE_INT, TEST_CAMERA_HEIGHT, "framerate", GST_TYPE_FRACTION, 30, 1,
      "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, NULL);
}

static GstElement *
pelvane_test_camera_device_create_element (GstDevice * device, const gchar * name)
{
  PelvaneTestCameraDevice *self = (PelvaneTestCameraDevice *) device;
  GstElement *bin = gst_bin_new (name);
  GstElement *src = gst_element_factory_make ("videotestsrc", NULL);
  GstElement *filter = gst_element_factory_make ("capsfilter", NULL);
  if (!src || !filter) {
    if (src)
      gst_object_unref (src);
    if (filter)
      gst_object_unref (filter);
    gst_object_unref (bin);
    return NULL;
  }
  /* 0: colour bars, 1: moving ball. */
  g_object_set (src, "is-live", TRUE, "pattern", self->index == 0 ? 0 : 18, NULL);
  GstCaps *caps = test_camera_caps ();
  g_object_set (filter, "caps", caps, NULL);
  gst_caps_unref (caps);
  gst_bin_add_many (GST_BIN (bin), src, filter, NULL);
  gst_element_link (src, filter);
  GstPad *pad = gst_element_get_static_pad (filter, "src");
  guint64 *counter = g_new0 (guint64, 1);
  gst_pad_add_probe (pad, GST_PAD_PROBE_TYPE_BUFFER, stamp_frame, counter, g_free);
  gst_element_add_pad (bin, gst_ghost_pad_new ("src", pad));
  gst_object_unref (pad);
  return bin;
}

static void
pelvane_test_camera_device_class_init (PelvaneTestCameraDeviceClass * klass)
{
  GST_DEVICE_CLASS (klass)->create_element = pelvane_test_camera_device_create_element;
}

static void
pelvane_test_camera_device_init (PelvaneTestCameraDevice * self)
{
  self->index = 0;
}

/* ---- provider */

typedef struct {
  GstDeviceProvider parent;
} PelvaneTestCameraProvider;

typedef struct {
  GstDeviceProviderClass parent_class;
} PelvaneTestCameraProviderClass;

GType pelvane_test_camera_provider_get_type (void);
G_DEFINE_TYPE (PelvaneTestCameraProvider, pelvane_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

static gint
device_count (void)
{
  const gchar *env = g_getenv ("PELVANE_TEST_CAMERAS");
  if (!env || !*env)
    return 1;
  const gint n = atoi (env);
  return n < 0 ? 0 : (n > 2 ? 2 : n);
}

static GList *
pelvane_test_camera_provider_probe (GstDeviceProvider * provider)
{
  (void) provider;
  GList *devices = NULL;
  for (gint i = device_count () - 1; i >= 0; i--) {
    gchar *path = g_strdup_printf ("/dev/pelvane-test-camera-%d", i);
    gchar *display = g_strdup_printf ("Pelvane Testkamera %d", i + 1);
    /* Qt lists only devices with properties and opens them by "device.path". */
    GstStructure *props = gst_structure_new ("pelvane-test-camera", "device.path", G_TYPE_STRING, path,
        "device.api", G_TYPE_STRING, "pelvane-test", NULL);
    GstCaps *caps = test_camera_caps ();
    GstDevice *device = g_object_new (pelvane_test_camera_device_get_type (), "display-name", display,
        "device-class", "Video/Source", "caps", caps, "properties", props, NULL);
    ((PelvaneTestCameraDevice *) device)->index = i;
    gst_caps_unref (caps);
    gst_structure_free (props);
    g_free (path);
    g_free (display);
    devices = g_list_prepend (devices, gst_object_ref_sink (device));
  }
  return devices;
}

static void
pelvane_test_camera_provider_class_init (PelvaneTestCameraProviderClass * klass)
{
  GstDeviceProviderClass *dp = GST_DEVICE_PROVIDER_CLASS (klass);
  dp->probe = pelvane_test_camera_provider_probe;
  gst_device_provider_class_set_static_metadata (dp, "Pelvane test camera", "Source/Video",
      "Live test pictures for machines without a camera", "Pelvane");
}

static void
pelvane_test_camera_provider_init (PelvaneTestCameraProvider * self)
{
  (void) self;
}

static gboolean
plugin_init (GstPlugin * plugin)
{
  /* Above GST_RANK_NONE, or the device monitor never asks it. */
  return gst_device_provider_register (plugin, "pelvanetestcameraprovider", GST_RANK_PRIMARY,
      pelvane_test_camera_provider_get_type ());
}

#define PACKAGE "pelvane"
GST_PLUGIN_DEFINE (GST_VERSION_MAJOR, GST_VERSION_MINOR, pelvanetestcamera,
    "Test camera devices for Pelvane", plugin_init, "3.0", "LGPL", "pelvane", "https://localhost/")
