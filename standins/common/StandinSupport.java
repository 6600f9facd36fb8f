import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Path;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

// What both picture stand-ins share: the quality marker beside their archive
// and the conversion of a picture to plain RGB for the JPEG writer.
final class StandinSupport {
    static final int DEFAULT_QUALITY = 50;

    private StandinSupport() {
    }

    // The percentage of the first marker file "<q>%.setting" beside the
    // archive that holds `owner`, or the default when there is none.
    static int quality(Class<?> owner) {
        try {
            Path jar = Path.of(owner.getProtectionDomain().getCodeSource().getLocation().toURI());
            File[] files = jar.getParent().toFile().listFiles();
            if (files == null) {
                return DEFAULT_QUALITY;
            }
            Pattern marker = Pattern.compile("(\\d+)%\\.setting$");
            for (File f : files) {
                if (!f.isFile() || !f.getName().endsWith(".setting")) {
                    continue;
                }
                Matcher m = marker.matcher(f.getName());
                if (m.find()) {
                    int value = Integer.parseInt(m.group(1));
                    return Math.max(1, Math.min(100, value));
                }
            }
        } catch (Exception e) {
            System.err.println("Cannot read the quality marker - " + e.getMessage());
        }
        return DEFAULT_QUALITY;
    }

    // The picture as RGB on white (grey stays grey), as the JPEG writer needs.
    static BufferedImage toRgb(BufferedImage image) {
        if (image.getType() == BufferedImage.TYPE_INT_RGB || image.getType() == BufferedImage.TYPE_BYTE_GRAY) {
            return image;
        }
        BufferedImage rgb = new BufferedImage(image.getWidth(), image.getHeight(), BufferedImage.TYPE_INT_RGB);
        Graphics2D g = rgb.createGraphics();
        g.setColor(java.awt.Color.WHITE);
        g.fillRect(0, 0, image.getWidth(), image.getHeight());
        g.drawImage(image, 0, 0, null);
        g.dispose();
        return rgb;
    }
}
