// Debug lines: world-space points with a colour per vertex, unlit.

#ifdef GL_ES
precision mediump float;
#endif

varying vec3 vColor;

#ifdef VERTEX_SHADER
// Full precision for positions, as in model.shader: mediump would move vertices that lie far
// from the origin by up to half a unit.
precision highp float;
attribute vec3 vertPos;
attribute vec3 vertColor;

uniform mat4 projMat;
uniform mat4 viewMat;
uniform mat4 worldMat;

void main() {
    gl_Position = projMat * (viewMat * (worldMat * vec4(vertPos, 1.0)));
    vColor = vertColor;
}
#endif

#ifdef FRAGMENT_SHADER
void main() {
    gl_FragColor = vec4(vColor, 1.0);
}
#endif
